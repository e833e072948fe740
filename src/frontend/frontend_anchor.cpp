// Front-end library anchor until its pieces land.
namespace ostrel64_frontend_anchor {
int unused = 0;
}
