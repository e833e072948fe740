// The RSP's scalar unit: fetch and dispatch over imem, branches with their delay slots, dmem
// loads and stores, BREAK, the coprocessor-0 moves to the SP and DP registers, and the
// coprocessor-2 moves with the dispatch into the vector unit.
#include <cstring>

#include "rdp.h"
#include "rsp.h"
#include "system.h"

namespace {

// imem offsets are written back with the base the console reads from SP_PC.
constexpr uint32_t IMEM_BASE = 0x04001000;

inline uint32_t op_of(uint32_t insn) { return insn >> 26; }
inline uint32_t rs_of(uint32_t insn) { return (insn >> 21) & 31; }
inline uint32_t rt_of(uint32_t insn) { return (insn >> 16) & 31; }
inline uint32_t rd_of(uint32_t insn) { return (insn >> 11) & 31; }
inline uint32_t sa_of(uint32_t insn) { return (insn >> 6) & 31; }
inline uint32_t funct_of(uint32_t insn) { return insn & 63; }
inline uint32_t uimm_of(uint32_t insn) { return insn & 0xFFFF; }
// The immediate sign-extended, as the 32-bit pattern the wrapping arithmetic adds.
inline uint32_t simm_of(uint32_t insn) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(insn & 0xFFFF)));
}
// The element of a vector move, load or store (bits 10-7).
inline uint32_t element_of(uint32_t insn) { return (insn >> 7) & 15; }
// The 7-bit signed offset of a vector load or store, in units of its access size.
inline int32_t vector_offset_of(uint32_t insn) {
    return static_cast<int32_t>((insn & 0x7F) ^ 0x40) - 0x40;
}
inline uint32_t sign_extend_16(uint32_t value) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF)));
}

// Links are plain imem offsets: the branch's address + 8.
inline uint32_t link_of(uint32_t address) { return (address + 8) & 0xFFC; }
inline uint32_t relative_target(uint32_t address, uint32_t insn) {
    return IMEM_BASE + ((address + 4 + (simm_of(insn) << 2)) & 0xFFC);
}

// dmem seen as console bytes: byte a is host byte a ^ 3. Accesses need no alignment and wrap
// from the end of dmem to its start; aligned ones take the host word or halfword at once.
inline uint32_t load_byte(const uint8_t* bytes, uint32_t address) {
    return bytes[(address & 0xFFF) ^ 3];
}
inline void store_byte(uint8_t* bytes, uint32_t address, uint32_t value) {
    bytes[(address & 0xFFF) ^ 3] = static_cast<uint8_t>(value);
}
inline uint32_t load_half(const uint8_t* bytes, uint32_t address) {
    address &= 0xFFF;
    if ((address & 1) == 0) {
        uint16_t half;
        std::memcpy(&half, bytes + (address ^ 2), 2);
        return half;
    }
    return (load_byte(bytes, address) << 8) | load_byte(bytes, address + 1);
}
inline void store_half(uint8_t* bytes, uint32_t address, uint32_t value) {
    store_byte(bytes, address, value >> 8);
    store_byte(bytes, address + 1, value);
}
inline uint32_t load_word(const uint32_t* words, const uint8_t* bytes, uint32_t address) {
    address &= 0xFFF;
    if ((address & 3) == 0) return words[address >> 2];
    return (load_byte(bytes, address) << 24) | (load_byte(bytes, address + 1) << 16) |
           (load_byte(bytes, address + 2) << 8) | load_byte(bytes, address + 3);
}
inline void store_word(uint32_t* words, uint8_t* bytes, uint32_t address, uint32_t value) {
    address &= 0xFFF;
    if ((address & 3) == 0) {
        words[address >> 2] = value;
        return;
    }
    store_byte(bytes, address, value >> 24);
    store_byte(bytes, address + 1, value >> 16);
    store_byte(bytes, address + 2, value >> 8);
    store_byte(bytes, address + 3, value);
}

// MFC0: the SP registers at 0-7, the DP registers at 8-12, read as the CPU reads them.
uint32_t cop0_read(uint32_t reg) {
    reg &= 15;
    return reg < 8 ? sp_reg_read(reg) : dpc_reg_read(reg - 8);
}

// MTC0: registers 0-7 are written as the CPU writes the SP registers. A DPC_END write runs the
// RDP's intake before the instruction ends.
void cop0_write(uint32_t reg, uint32_t value) {
    const rsp_context& c = rsp_ctx;
    switch (reg & 15) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 7: sp_reg_write(0x04040000 + (reg & 15) * 4, value); break;
        case 8: dpc_write_start(value); break;
        case 9:
            dpc_write_end(value);
            c.rdp_list();
            break;
        case 11: dpc_write_status(value); break;
        default: break;  // 5, 6, 10 and 12-15 are read-only
    }
}

// A vector register named by the five instruction bits from `shift`: they scale straight to the
// 32-byte record's offset.
inline __m128i* vector_at(uint32_t insn, uint32_t shift) {
    return reinterpret_cast<__m128i*>(reinterpret_cast<uint8_t*>(rsp.vr) +
                                      ((insn >> (shift - 5)) & (31 << 5)));
}

// A vector register as its 32 element bytes (element byte b at record byte b ^ 1).
inline uint8_t* vector_bytes(uint32_t reg) { return reinterpret_cast<uint8_t*>(&rsp.vr[reg]); }

// COP2 with rs 0-15: the moves between the scalar and the vector registers.
void cop2_move(uint32_t insn) {
    uint32_t* sr = rsp.sr;
    uint32_t rt = rt_of(insn);
    uint32_t e = element_of(insn);
    switch (rs_of(insn)) {
        case 0: {  // MFC2: element bytes e and e + 1, the second wrapping to byte 0
            const uint8_t* v = vector_bytes(rd_of(insn));
            sr[rt] = sign_extend_16((v[e ^ 1] << 8) | v[((e + 1) & 15) ^ 1]);
            break;
        }
        case 2: sr[rt] = sign_extend_16(rsp_cfc2_table[rd_of(insn) & 3]()); break;
        case 4: {  // MTC2: with e = 15 the low byte goes to the first spill byte
            uint8_t* v = vector_bytes(rd_of(insn));
            v[e ^ 1] = static_cast<uint8_t>(sr[rt] >> 8);
            v[(e + 1) ^ 1] = static_cast<uint8_t>(sr[rt]);
            break;
        }
        case 6: rsp_ctc2(sr[rt], rd_of(insn)); break;
        default: break;
    }
}

}  // namespace

// pc is the imem offset of the next fetch. A taken branch runs its delay slot at once, without
// counting it, and continues at the target, so a slice never ends between the two. A taken
// branch inside a delay slot counts as an instruction of its own (its delay slot is the word at
// the first target). When the slice has no count left for it, it still runs that delay slot, one
// instruction past the slice; should that slot branch as well, the slice ends at the new target
// without running the slot's own slot, so a chain of jumps cannot run forever.
void rsp_run(int32_t instructions) {
    const rsp_context& c = rsp_ctx;
    const uint8_t* code = reinterpret_cast<const uint8_t*>(c.imem);  // indexed by the byte offset
    uint32_t* data = c.dmem;
    uint8_t* data_bytes = reinterpret_cast<uint8_t*>(c.dmem);
    uint32_t* sr = rsp.sr;
    int32_t remaining = instructions;
    // imem byte offsets, pointer-sized so that a fetch indexes the code with them directly.
    size_t pc = *c.SP_PC & 0xFFC;
    size_t address;  // of the instruction being executed
    bool in_delay_slot;
    bool past_the_slice = false;  // running a delay slot the count had no room for

    for (;;) {
        if (remaining <= 0) break;
        --remaining;
        in_delay_slot = false;
        address = pc;
        pc = (pc + 4) & 0xFFC;
    execute:
        sr[0] = 0;
        {
            uint32_t insn;
            std::memcpy(&insn, code + address, 4);
            rsp.insn = insn;
            switch (op_of(insn)) {
                case 0:  // SPECIAL
                    switch (funct_of(insn)) {
                        case 0: sr[rd_of(insn)] = sr[rt_of(insn)] << sa_of(insn); break;
                        case 2: sr[rd_of(insn)] = sr[rt_of(insn)] >> sa_of(insn); break;
                        case 3:
                            sr[rd_of(insn)] = static_cast<uint32_t>(
                                static_cast<int32_t>(sr[rt_of(insn)]) >> sa_of(insn));
                            break;
                        case 4: sr[rd_of(insn)] = sr[rt_of(insn)] << (sr[rs_of(insn)] & 31); break;
                        case 6: sr[rd_of(insn)] = sr[rt_of(insn)] >> (sr[rs_of(insn)] & 31); break;
                        case 7:
                            sr[rd_of(insn)] = static_cast<uint32_t>(
                                static_cast<int32_t>(sr[rt_of(insn)]) >> (sr[rs_of(insn)] & 31));
                            break;
                        case 8:  // JR
                            rsp.branch_target = IMEM_BASE + (sr[rs_of(insn)] & 0xFFC);
                            goto taken;
                        case 9:  // JALR: the link is written first, so rd = rs jumps to it
                            sr[rd_of(insn)] = link_of(address);
                            rsp.branch_target = IMEM_BASE + (sr[rs_of(insn)] & 0xFFC);
                            goto taken;
                        case 13:  // BREAK
                            *c.SP_STATUS |= SP_STATUS_HALT | SP_STATUS_BROKE;
                            if (*c.SP_STATUS & SP_STATUS_INTR_BREAK) mi_raise_interrupt(MI_INTR_SP);
                            goto done;
                        case 32:
                        case 33: sr[rd_of(insn)] = sr[rs_of(insn)] + sr[rt_of(insn)]; break;
                        case 34:
                        case 35: sr[rd_of(insn)] = sr[rs_of(insn)] - sr[rt_of(insn)]; break;
                        case 36: sr[rd_of(insn)] = sr[rs_of(insn)] & sr[rt_of(insn)]; break;
                        case 37: sr[rd_of(insn)] = sr[rs_of(insn)] | sr[rt_of(insn)]; break;
                        case 38: sr[rd_of(insn)] = sr[rs_of(insn)] ^ sr[rt_of(insn)]; break;
                        case 39: sr[rd_of(insn)] = ~(sr[rs_of(insn)] | sr[rt_of(insn)]); break;
                        case 42:
                            sr[rd_of(insn)] = static_cast<int32_t>(sr[rs_of(insn)]) <
                                              static_cast<int32_t>(sr[rt_of(insn)]);
                            break;
                        case 43: sr[rd_of(insn)] = sr[rs_of(insn)] < sr[rt_of(insn)]; break;
                        default: break;
                    }
                    break;
                case 1: {  // REGIMM: BLTZ, BGEZ, and BLTZAL, BGEZAL linking first
                    uint32_t rt = rt_of(insn);
                    if ((rt & ~17u) != 0) break;  // any other rt does nothing
                    if (rt & 16) sr[31] = link_of(address);
                    bool negative = static_cast<int32_t>(sr[rs_of(insn)]) < 0;
                    if (negative != ((rt & 1) != 0)) {
                        rsp.branch_target = relative_target(address, insn);
                        goto taken;
                    }
                    break;
                }
                case 3:  // JAL
                    sr[31] = link_of(address);
                    [[fallthrough]];
                case 2:  // J
                    rsp.branch_target = IMEM_BASE + ((insn << 2) & 0xFFC);
                    goto taken;
                case 4:  // BEQ
                    if (sr[rs_of(insn)] == sr[rt_of(insn)]) {
                        rsp.branch_target = relative_target(address, insn);
                        goto taken;
                    }
                    break;
                case 5:  // BNE
                    if (sr[rs_of(insn)] != sr[rt_of(insn)]) {
                        rsp.branch_target = relative_target(address, insn);
                        goto taken;
                    }
                    break;
                case 6:  // BLEZ
                    if (static_cast<int32_t>(sr[rs_of(insn)]) <= 0) {
                        rsp.branch_target = relative_target(address, insn);
                        goto taken;
                    }
                    break;
                case 7:  // BGTZ
                    if (static_cast<int32_t>(sr[rs_of(insn)]) > 0) {
                        rsp.branch_target = relative_target(address, insn);
                        goto taken;
                    }
                    break;
                case 8:  // ADDI (never traps)
                case 9: sr[rt_of(insn)] = sr[rs_of(insn)] + simm_of(insn); break;
                case 10:
                    sr[rt_of(insn)] = static_cast<int32_t>(sr[rs_of(insn)]) <
                                      static_cast<int32_t>(simm_of(insn));
                    break;
                case 11: sr[rt_of(insn)] = sr[rs_of(insn)] < simm_of(insn); break;
                case 12: sr[rt_of(insn)] = sr[rs_of(insn)] & uimm_of(insn); break;
                case 13: sr[rt_of(insn)] = sr[rs_of(insn)] | uimm_of(insn); break;
                case 14: sr[rt_of(insn)] = sr[rs_of(insn)] ^ uimm_of(insn); break;
                case 15: sr[rt_of(insn)] = uimm_of(insn) << 16; break;
                case 16:  // COP0; a microcode that halts itself ends the slice here
                    if (rs_of(insn) == 0) {
                        sr[rt_of(insn)] = cop0_read(rd_of(insn));
                    } else if (rs_of(insn) == 4) {
                        cop0_write(rd_of(insn), sr[rt_of(insn)]);
                    }
                    if (*c.SP_STATUS & SP_STATUS_HALT) goto done;
                    break;
                case 18:  // COP2
                    if (insn & (1u << 25)) {
                        __m128i vs = _mm_load_si128(vector_at(insn, 11));
                        __m128i vt = rsp_select_element(_mm_load_si128(vector_at(insn, 16)),
                                                        rs_of(insn) & 15);
                        _mm_store_si128(vector_at(insn, 6),
                                        rsp_vector_op_table[funct_of(insn)](vs, vt));
                    } else {
                        cop2_move(insn);
                    }
                    break;
                case 32:  // LB
                    sr[rt_of(insn)] =
                        static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(
                            load_byte(data_bytes, sr[rs_of(insn)] + simm_of(insn)))));
                    break;
                case 33:  // LH
                    sr[rt_of(insn)] =
                        sign_extend_16(load_half(data_bytes, sr[rs_of(insn)] + simm_of(insn)));
                    break;
                case 35:  // LW
                    sr[rt_of(insn)] = load_word(data, data_bytes, sr[rs_of(insn)] + simm_of(insn));
                    break;
                case 36:  // LBU
                    sr[rt_of(insn)] = load_byte(data_bytes, sr[rs_of(insn)] + simm_of(insn));
                    break;
                case 37:  // LHU
                    sr[rt_of(insn)] = load_half(data_bytes, sr[rs_of(insn)] + simm_of(insn));
                    break;
                case 40:  // SB
                    store_byte(data_bytes, sr[rs_of(insn)] + simm_of(insn), sr[rt_of(insn)]);
                    break;
                case 41:  // SH
                    store_half(data_bytes, sr[rs_of(insn)] + simm_of(insn), sr[rt_of(insn)]);
                    break;
                case 43:  // SW
                    store_word(data, data_bytes, sr[rs_of(insn)] + simm_of(insn), sr[rt_of(insn)]);
                    break;
                case 50:  // LWC2
                    rsp_lwc2_table[rd_of(insn)](rt_of(insn), element_of(insn),
                                                vector_offset_of(insn), rs_of(insn));
                    break;
                case 58:  // SWC2
                    rsp_swc2_table[rd_of(insn)](rt_of(insn), element_of(insn),
                                                vector_offset_of(insn), rs_of(insn));
                    break;
                default: break;  // COP1, LWL, LWR, SWL, SWR, the rest and 59-63: nothing
            }
        }
        continue;

    taken:
        if (in_delay_slot) {
            if (remaining > 0) {
                --remaining;
            } else if (past_the_slice) {
                pc = rsp.branch_target & 0xFFC;
                break;
            } else {
                past_the_slice = true;
            }
        }
        in_delay_slot = true;
        address = pc;
        pc = rsp.branch_target & 0xFFC;
        goto execute;
    }
done:
    sr[0] = 0;
    *c.SP_PC = IMEM_BASE + static_cast<uint32_t>(pc);
}
