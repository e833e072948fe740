// FIR resampler (placeholder until it lands).
namespace ostrel64_resampler_anchor {
int unused = 0;
}
