/*
 * Turns the two capability words of the auxiliary vector into a bit set of processor features.
 * `detect_features` fetches the words, `from` unpacks them into one bool per capability, and
 * `features` combines those bools into the set. Nothing is kept between calls, so each call
 * detects afresh, and a failed fetch gives an empty set.
 */
#include "std_detect/src/detect/os/aarch64.hpp"

namespace zelk::std_detect::detect::os::aarch64 {

using arch::aarch64::Feature;

AtHwcap from(const auxvec::AuxVec& v) {
    // Index 0 is a filler, so that the table's word numbers 1 and 2 index the array directly:
    // sve2, listed as (2, 1), is bit 1 of at_hwcap2.
    const u64 words[3] = {0, v.at_hwcap, v.at_hwcap2};
    AtHwcap c;
#define ZELK_HWCAP_SET(field, word, bit) c.field = ((words[word] >> (bit)) & 1) != 0;
    ZELK_AARCH64_HWCAPS(ZELK_HWCAP_SET)
#undef ZELK_HWCAP_SET
    return c;
}

u128 features(const AtHwcap& c) {
    u128 set = 0;
    // The one is widened to u128 before the shift, since more features are listed below than a
    // 64-bit word has bits.
    auto on = [&](Feature f, bool available) {
        if (available) set |= u128{1} << static_cast<unsigned>(f);
    };
    // Advanced SIMD needs floating point and, where half-precision floating
    // point is reported, half-precision SIMD as well.
    const bool asimd = c.fp && c.asimd && (!c.fphp || c.asimdhp);
    // These flags build on each other, so a missing base switches off what follows: when c.fphp is
    // set without c.asimdhp, asimd is false, and with it sve and sve2.
    const bool sve = asimd && c.sve;
    const bool sve2 = sve && c.sve2;
    const bool sha3 = asimd && c.sha1 && c.sha2 && c.sha3 && c.sha512;
    // sme rests on bf16 and not on sve, so it can be reported where sve is absent; sme_fa64 below
    // is the entry that asks for both sve2 and sme.
    const bool sme = c.bf16 && c.sme;
    const bool sme2 = sme && c.sme2;
    const bool fp8 = c.bf16 && c.lut && c.faminmax && c.f8cvt;

    on(Feature::neon, asimd);
    on(Feature::pmull, c.pmull);
    on(Feature::fp, c.fp);
    on(Feature::aes, asimd && c.aes);
    on(Feature::bf16, c.bf16);
    on(Feature::bti, c.bti);
    on(Feature::crc, c.crc32);
    on(Feature::cssc, c.cssc);
    on(Feature::dit, c.dit);
    on(Feature::dpb, c.dcpop);
    on(Feature::dpb2, c.dcpodp);
    on(Feature::dotprod, c.asimddp);
    on(Feature::ecv, c.ecv);
    on(Feature::f32mm, sve && c.svef32mm);
    on(Feature::f64mm, sve && c.svef64mm);
    on(Feature::faminmax, c.faminmax);
    on(Feature::fcma, asimd && c.fcma);
    on(Feature::fhm, c.fphp && c.asimdfhm);
    on(Feature::flagm, c.flagm);
    on(Feature::flagm2, c.flagm2);
    on(Feature::fp16, c.fp && c.fphp);
    on(Feature::fp8, fp8);
    on(Feature::fp8dot2, fp8 && c.f8fma && c.f8dp4 && c.f8dp2);
    on(Feature::fp8dot4, fp8 && c.f8fma && c.f8dp4);
    on(Feature::fp8fma, fp8 && c.f8fma);
    on(Feature::fpmr, c.fpmr);
    on(Feature::frintts, c.frint);
    on(Feature::hbc, c.hbc);
    on(Feature::i8mm, c.i8mm);
    on(Feature::jsconv, c.fp && c.jscvt);
    on(Feature::lse, c.atomics);
    on(Feature::lse128, c.atomics && c.lse128);
    on(Feature::lse2, c.uscat);
    on(Feature::lut, c.lut);
    on(Feature::mops, c.mops);
    on(Feature::mte, c.mte);
    on(Feature::paca, c.paca);
    on(Feature::pacg, c.pacg);
    // pauth-lr and tme are never reported.
    on(Feature::rand, c.rng);
    on(Feature::rcpc, c.lrcpc);
    on(Feature::rcpc2, c.lrcpc && c.ilrcpc);
    on(Feature::rcpc3, c.lrcpc && c.ilrcpc && c.lrcpc3);
    on(Feature::rdm, c.asimdrdm);
    on(Feature::sb, c.sb);
    on(Feature::sha2, asimd && c.sha1 && c.sha2);
    on(Feature::sha3, sha3);
    on(Feature::sm4, asimd && c.sm3 && c.sm4);
    on(Feature::sme, sme);
    on(Feature::sme2, sme2);
    on(Feature::sme2p1, sme2 && c.sme2p1);
    on(Feature::sme_b16b16, sme2 && c.smeb16b16 && c.sveb16b16);
    on(Feature::sme_f16f16, sme2 && c.smef16f16);
    on(Feature::sme_f64f64, sme && c.smef64f64);
    // Also asks for c.smef8f32, so sme_f8f16 is not reported without sme_f8f32.
    on(Feature::sme_f8f16, sme2 && fp8 && c.smef8f16 && c.smef8f32);
    on(Feature::sme_f8f32, sme2 && fp8 && c.smef8f32);
    on(Feature::sme_fa64, sve2 && sme && c.smefa64);
    on(Feature::sme_i16i64, sme && c.smei16i64);
    on(Feature::sme_lutv2, c.smelutv2);
    on(Feature::ssbs, c.ssbs);
    on(Feature::ssve_fp8dot2, sme2 && fp8 && c.smesf8fma && c.smesf8dp4 && c.smesf8dp2);
    on(Feature::ssve_fp8dot4, sme2 && fp8 && c.smesf8fma && c.smesf8dp4);
    on(Feature::ssve_fp8fma, sme2 && fp8 && c.smesf8fma);
    on(Feature::sve, sve);
    on(Feature::sve2, sve2);
    on(Feature::sve2p1, sve2 && c.sve2p1);
    on(Feature::sve2_aes, sve2 && c.aes && c.sveaes && c.svepmull);
    on(Feature::sve_b16b16, c.bf16 && c.sveb16b16);
    on(Feature::sve2_bitperm, c.sve2 && c.svebitperm);
    on(Feature::sve2_sha3, sve2 && sha3 && c.svesha3);
    on(Feature::sve2_sm4, sve2 && c.sm3 && c.sm4 && c.svesm4);
    on(Feature::wfxt, c.wfxt);
    return set;
}

u128 detect_features() {
    Option<auxvec::AuxVec> v = auxvec::auxv();
    // The empty set is cached like any other: `detect_and_initialize` still marks its words as
    // filled, so later queries do not try again.
    if (v.is_none()) return 0;
    return features(from(*v));
}

}  // namespace zelk::std_detect::detect::os::aarch64
