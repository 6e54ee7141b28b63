#pragma once
// The beam geometry of many lines of sight at once, on the vectors of one instruction set.
// Included only by BeamGeometryAvx2.cpp and BeamGeometryAvx512.cpp, each compiled for its own
// instruction set and without contracting a product and a sum into one fused operation, so that
// every step rounds as the same step of ComputeLosGeometry does. Everything here has internal
// linkage: no function compiled for one instruction set can stand in for the other's.
//
// Lane by lane the steps are those of ComputeLosGeometry, in its order, with its five library
// calls replaced. The two tangents and the cosine come from the kernels below, which round
// correctly: they differ from the C library's tan and cos only where those are not correctly
// rounded (one input in a few hundred to a few thousand), and then by one unit in the last place
// of a double. The two arc tangents come from the C library's own vector variant (a few units
// off at most). A double one unit off shows in a float of the record only where it falls next
// to a float's rounding boundary, unless a step cancels and magnifies it: the azimuth mirror's
// terms and the in-scanner path of a deflection of a fraction of a degree, and the sum of the
// exit offset's terms, which is why those come from the correctly rounded kernels; the arc
// tangents only ever become the record's angles, rounded once. The lines of sight of the
// smallest deflections, and those beyond the kernels' domain or not finite, go through
// ComputeLosGeometry itself.

#include "common/Constants.h"
#include "processing/BeamGeometry.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// The C library's vector variant of atan (libmvec, with libm).
extern "C"
{
#if defined(__AVX512F__)
    __m512d _ZGVeN8v_atan(__m512d x);
#else
    __m256d _ZGVdN4v_atan(__m256d x);
#endif
}

namespace
{

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
constexpr uint32_t LANES = 8;
using Double = __m512d;
using Float = __m256;
using Int = int32_t __attribute__((vector_size(32)));
using Long = int64_t __attribute__((vector_size(64)));
inline Double Sqrt(Double x)
{
    // The masked form over all lanes: the plain one reads an undefined register first.
    return _mm512_mask_sqrt_pd(x, 0xFF, x);
}
inline Double Fma(Double a, Double b, Double c)
{
    return _mm512_fmadd_pd(a, b, c);
}
inline Double LibraryAtan(Double x)
{
    return _ZGVeN8v_atan(x);
}
inline Double Gather(const double* pTable, Int index)
{
    // The masked form, from zeros: the plain one reads an undefined register first.
    return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, reinterpret_cast<__m256i>(index),
                                    pTable, sizeof(double));
}
#elif defined(__AVX2__) && defined(__FMA__)
constexpr uint32_t LANES = 4;
using Double = __m256d;
using Float = __m128;
using Int = int32_t __attribute__((vector_size(16)));
using Long = int64_t __attribute__((vector_size(32)));
inline Double Sqrt(Double x)
{
    return _mm256_sqrt_pd(x);
}
inline Double Fma(Double a, Double b, Double c)
{
    return _mm256_fmadd_pd(a, b, c);
}
inline Double LibraryAtan(Double x)
{
    return _ZGVdN4v_atan(x);
}
inline Double Gather(const double* pTable, Int index)
{
    // The masked form, from zeros: the plain one reads an undefined register first.
    const __m256d zero = _mm256_setzero_pd();
    return _mm256_mask_i32gather_pd(zero, pTable, reinterpret_cast<__m128i>(index),
                                    _mm256_cmp_pd(zero, zero, _CMP_EQ_OQ), sizeof(double));
}
#else
#error "GeometryLanes.h needs AVX2 and FMA, or AVX-512 F, DQ and VL"
#endif

static_assert(LosGeometryChunk::SIZE % LANES == 0, "a chunk is whole vectors");

inline Double Splat(double x)
{
    return Double{} + x;
}

inline Long SignOf(Double x)
{
    return reinterpret_cast<Long>(x) & INT64_MIN;
}

inline Double Abs(Double x)
{
    return reinterpret_cast<Double>(reinterpret_cast<Long>(x) & INT64_MAX);
}

inline Double WithSign(Double x, Long nSign)
{
    return reinterpret_cast<Double>(reinterpret_cast<Long>(x) ^ nSign);
}

// The kernels' nodes c = j / 64, j = 0 .. 100 (up to pi / 2 - 0.008): tan c, cos c and sin c,
// each as a sum of two doubles, the first the value rounded to nearest, the second its
// rounding error rounded to nearest (from a 113-bit evaluation).
constexpr int NODES_PER_RADIAN = 64;
alignas(64) constexpr double TAN_NODE_HI[101] = {
    0x0p+0,
    0x1.0005557778549p-6,
    0x1.00155777aec08p-5,
    0x1.80481036e4452p-5,
    0x1.005577854df01p-4,
    0x1.40a71317603a9p-4,
    0x1.8121042019d39p-4,
    0x1.c1cb884ae7ce3p-4,
    0x1.01577af1511a5p-3,
    0x1.21e9e01751d9cp-3,
    0x1.42a13df7bb968p-3,
    0x1.6381f20021d08p-3,
    0x1.84906f1132568p-3,
    0x1.a5d13ffc776f5p-3,
    0x1.c7490a1d1e12dp-3,
    0x1.e8fc900f0376bp-3,
    0x1.05785a43c4c56p-2,
    0x1.16953ea9fb257p-2,
    0x1.27d78b40b7704p-2,
    0x1.3941ead97b329p-2,
    0x1.4ad71ed51ce39p-2,
    0x1.5c9a01043014bp-2,
    0x1.6e8d85a6493e1p-2,
    0x1.80b4bd8b3bdd9p-2,
    0x1.9312d859bf8bp-2,
    0x1.a5ab26ff403edp-2,
    0x1.b8811e4d009c3p-2,
    0x1.cb9859c724099p-2,
    0x1.def49eaab37a1p-2,
    0x1.f299df303cebbp-2,
    0x1.03461f08a685dp-1,
    0x1.0d68092bdb64ep-1,
    0x1.17b4f5bf3474ap-1,
    0x1.222f4af63cacdp-1,
    0x1.2cd98fea0ab88p-1,
    0x1.37b66f4018e8ep-1,
    0x1.42c8ba0e9537ap-1,
    0x1.4e136b0504b5fp-1,
    0x1.5999a9e0f5129p-1,
    0x1.655ecf3776ef1p-1,
    0x1.7166689d41efp-1,
    0x1.7db43d38b62cap-1,
    0x1.8a4c52ca75a77p-1,
    0x1.9732f33b14612p-1,
    0x1.a46cb2be6a0b2p-1,
    0x1.b1fe769f7154ep-1,
    0x1.bfed7cca66b49p-1,
    0x1.ce3f642e15af6p-1,
    0x1.dcfa36110eeecp-1,
    0x1.ec24707bf6687p-1,
    0x1.fbc511df5917fp-1,
    0x1.05f1d310d7282p+0,
    0x1.0e442aa4c1eap+0,
    0x1.16ddfa0049d49p+0,
    0x1.1fc40b1b79d0ep+0,
    0x1.28fb921d08035p+0,
    0x1.328a395115a5ep+0,
    0x1.3c762ec5a078fp+0,
    0x1.46c633d21259cp+0,
    0x1.5181aedcbac7bp+0,
    0x1.5cb0bfc1558p+0,
    0x1.685c574fd125ap+0,
    0x1.748e52734859bp+0,
    0x1.815199afce5f8p+0,
    0x1.8eb245cbee3a6p+0,
    0x1.9cbdcaaaa8d81p+0,
    0x1.ab8329972a633p+0,
    0x1.bb132c901204dp+0,
    0x1.cb80ac81fe612p+0,
    0x1.dce0e4ded5638p+0,
    0x1.ef4bd7a215238p+0,
    0x1.016e62d379d6ap+1,
    0x1.0bd9602648a36p+1,
    0x1.16f8ad6bae47bp+1,
    0x1.22e0c1f7b8d7ep+1,
    0x1.2fa9491dbe1fcp+1,
    0x1.3d6dc956eac7dp+1,
    0x1.4c4e76077d6e4p+1,
    0x1.5c7139207367bp+1,
    0x1.6e0306c6ebec2p+1,
    0x1.8139943e231a8p+1,
    0x1.965595a750778p+1,
    0x1.ada5b58669fcfp+1,
    0x1.c78a9038f57e9p+1,
    0x1.e47c2171b112fp+1,
    0x1.0288a53f5faaep+2,
    0x1.150539f879ed7p+2,
    0x1.2a30730ef2492p+2,
    0x1.42aebd53f29e4p+2,
    0x1.5f5d8e78a486bp+2,
    0x1.816e796abbeeap+2,
    0x1.aa934eccb5f57p+2,
    0x1.dd494676f5de5p+2,
    0x1.0eb0057103009p+3,
    0x1.387e6aab2b243p+3,
    0x1.715b4fb0047c9p+3,
    0x1.c33ed50b88777p+3,
    0x1.21b61ec245e45p+4,
    0x1.9460ba378e2p+4,
    0x1.4e5da63b6a0edp+5,
    0x1.e221492e1d037p+6,
};
alignas(64) constexpr double TAN_NODE_LO[101] = {
    0x0p+0,
    -0x1.4792827ea2e3ep-60,
    0x1.5f48b25fa0262p-59,
    0x1.3d85e10c65fcep-60,
    -0x1.f35b10671bea1p-58,
    0x1.e341cf23dfe5cp-58,
    0x1.e53de54163d36p-58,
    -0x1.91f3cfab70c67p-60,
    -0x1.fba60a478d2bp-59,
    -0x1.8f2e9b85cdb48p-60,
    -0x1.981948de81acp-57,
    -0x1.9360ee39e7d86p-58,
    0x1.20efcd2f809c2p-60,
    0x1.b89182a3a38d6p-57,
    0x1.d2fc0e48d3694p-58,
    -0x1.b971a98dc7fbp-57,
    -0x1.9c6bfe7769a3dp-58,
    0x1.06b03f377d8fp-59,
    0x1.f391de0df335dp-56,
    -0x1.736dee67c7385p-57,
    -0x1.b8c42b22fff4bp-56,
    -0x1.8a3aeeb99c243p-57,
    -0x1.80e8ea578b238p-56,
    0x1.5a80279094351p-59,
    -0x1.de9ddeb7d418p-57,
    -0x1.522f5c7d91fa7p-59,
    -0x1.2f8192327ea6bp-58,
    -0x1.923f8a8057bf7p-57,
    0x1.1e48c7a265428p-56,
    -0x1.925b4a577d0aap-58,
    -0x1.71d22a449a2eap-55,
    -0x1.9115b88532a0ap-55,
    0x1.0c5e59201e209p-55,
    0x1.5ffe451c2abd6p-56,
    0x1.bf004c33955cbp-57,
    -0x1.1899339e50c0ep-56,
    -0x1.1817d3747956ap-56,
    -0x1.cfa9c233bbb31p-56,
    -0x1.ebf504ca1c5d4p-56,
    -0x1.a80657cbfeeb6p-55,
    -0x1.f44ffce65ed2bp-55,
    0x1.489d3c731da14p-55,
    0x1.4d66e6bea4d61p-55,
    0x1.c2d4507fd437ap-57,
    -0x1.29a64ecb1df2ep-56,
    0x1.32aa55fd9947dp-56,
    0x1.8d237cd4d9245p-55,
    -0x1.98cfacf28c6b2p-55,
    -0x1.f3cf665127fd2p-57,
    0x1.8cb6d1fadd1dap-55,
    0x1.4e6ef3dde2f07p-55,
    -0x1.a71bbb015eecdp-54,
    -0x1.1f90dd92d21f9p-55,
    0x1.963bac0a7ea8cp-58,
    0x1.e08497354760dp-54,
    -0x1.73ebcb23d1849p-54,
    -0x1.024b36c9c6f62p-54,
    0x1.a9aaa526f2721p-54,
    -0x1.fb96d42208c73p-56,
    -0x1.ee62485a5814p-54,
    0x1.f83174257dca8p-54,
    -0x1.5149a19b07a4ap-54,
    0x1.000c12223912fp-54,
    0x1.5543b78a45c2ep-54,
    -0x1.1d4ce0afb373bp-54,
    -0x1.d1ea2cae0f84p-56,
    0x1.aeba5d6e0441ep-56,
    0x1.25d47fd941311p-54,
    0x1.827b7dd1713a1p-60,
    0x1.22263716a75ecp-54,
    -0x1.33e68aa580acfp-54,
    -0x1.4ddecf9e85ef3p-54,
    0x1.2156321e0462p-53,
    0x1.abd0759113c37p-53,
    0x1.8b2c273b63b73p-53,
    -0x1.3d8f4a0e0dfccp-53,
    0x1.dc6b7590ba088p-54,
    -0x1.8790478a71ac2p-54,
    -0x1.aedd6dc266a68p-53,
    -0x1.9a62ceed3ed26p-55,
    0x1.50afcd98527b2p-55,
    -0x1.bc79372a0e7bfp-53,
    0x1.423fd37f05c03p-53,
    -0x1.0f5037cde9074p-53,
    -0x1.2ca4daf06e4c3p-53,
    0x1.0c1311031f2c6p-52,
    -0x1.15bde659e4ef1p-52,
    -0x1.ba3c12e2c82ebp-53,
    -0x1.61372bc40bc2p-52,
    0x1.18a4023211a7p-53,
    0x1.96715e94487aap-53,
    -0x1.6902853be734fp-52,
    -0x1.7c892e706331fp-53,
    -0x1.926bceff3226ep-52,
    -0x1.e3c722944a35cp-52,
    -0x1.ecb3afefd03fep-53,
    0x1.697584f023122p-51,
    0x1.2ad38997eca28p-52,
    0x1.73926315e975ap-50,
    -0x1.c6f051f6dd4f5p-51,
    0x1.e1fd7e518583p-49,
};
alignas(64) constexpr double COS_NODE_HI[101] = {
    0x1p+0,
    0x1.fff000155549fp-1,
    0x1.ffc00155527d3p-1,
    0x1.ff7006bfdf99fp-1,
    0x1.ff0015549f4d3p-1,
    0x1.fe7034129ef6fp-1,
    0x1.fdc06bf7e6b9bp-1,
    0x1.fcf0c800e99b1p-1,
    0x1.fc015527d5bd3p-1,
    0x1.faf22263c4bd3p-1,
    0x1.f9c340a7cc428p-1,
    0x1.f874c2e1eecf6p-1,
    0x1.f706bdf9ece1cp-1,
    0x1.f57948cff6797p-1,
    0x1.f3cc7c3b3d16ep-1,
    0x1.f20073086649fp-1,
    0x1.f01549f7deea1p-1,
    0x1.ee0b1fbc0f11cp-1,
    0x1.ebe214f76efa8p-1,
    0x1.e99a4c3a7cd83p-1,
    0x1.e733ea0193d4p-1,
    0x1.e4af14b2a449cp-1,
    0x1.e20bf49acd6c1p-1,
    0x1.df4ab3ebd875ep-1,
    0x1.dc6b7eb995912p-1,
    0x1.d96e82f71a9dcp-1,
    0x1.d653f073e404p-1,
    0x1.d31bf8d8d7c06p-1,
    0x1.cfc6cfa52ad9fp-1,
    0x1.cc54aa2b2972ep-1,
    0x1.c8c5bf8ce1a84p-1,
    0x1.c51a48b8b175ep-1,
    0x1.c1528065b7d5p-1,
    0x1.bd6ea310294f5p-1,
    0x1.b96eeef58840ep-1,
    0x1.b553a410c104ep-1,
    0x1.b11d04162a4c6p-1,
    0x1.accb526f69de5p-1,
    0x1.a85ed4373e02dp-1,
    0x1.a3d7d0352bdcfp-1,
    0x1.9f368ed912f85p-1,
    0x1.9a7b5a36a6514p-1,
    0x1.95a67e00cb1fdp-1,
    0x1.90b84784ddaf7p-1,
    0x1.8bb105a5dc9p-1,
    0x1.869108d77a6c6p-1,
    0x1.8158a31916d5dp-1,
    0x1.7c0827f09e54fp-1,
    0x1.769fec655211fp-1,
    0x1.712046fa77678p-1,
    0x1.6b898fa9efb5dp-1,
    0x1.65dc1fdeb8cbap-1,
    0x1.6018526f563dfp-1,
    0x1.5a3e839824077p-1,
    0x1.544f10f592ca5p-1,
    0x1.4e4a597e4e10ep-1,
    0x1.4830bd7d4ceb3p-1,
    0x1.42029e8bcd474p-1,
    0x1.3bc05f8b3a656p-1,
    0x1.356a649efec9dp-1,
    0x1.2f011326420e4p-1,
    0x1.2884d1b592f81p-1,
    0x1.21f608107e37ap-1,
    0x1.1b551f2312386p-1,
    0x1.14a280fb5068cp-1,
    0x1.0dde98c28c628p-1,
    0x1.0709d2b6b95eep-1,
    0x1.00249c23a6603p-1,
    0x1.f25ec6b852fc2p-2,
    0x1.e4552f6675828p-2,
    0x1.d62d52e9fdfa9p-2,
    0x1.c7e813bf862f7p-2,
    0x1.b9865639d0596p-2,
    0x1.ab09007382047p-2,
    0x1.9c70fa40c279dp-2,
    0x1.8dbf2d20bd903p-2,
    0x1.7ef4842f0bccdp-2,
    0x1.7011ec1500bd6p-2,
    0x1.611852fae0769p-2,
    0x1.5208a878fd239p-2,
    0x1.42e3dd88bd952p-2,
    0x1.33aae4758dbefp-2,
    0x1.245eb0cdba154p-2,
    0x1.1500375336bc5p-2,
    0x1.05906dec537dap-2,
    0x1.ec209728baee8p-3,
    0x1.cd0190985ef77p-3,
    0x1.adc5ba156432p-3,
    0x1.8e6f075a987d6p-3,
    0x1.6eff6dd08af8dp-3,
    0x1.4f78e46e35a46p-3,
    0x1.2fdd63998e1b6p-3,
    0x1.102ee507ff5fp-3,
    0x1.e0dec73d9d533p-4,
    0x1.a141b6a6da89dp-4,
    0x1.618a921772ba3p-4,
    0x1.21bd54fc5f9a7p-4,
    0x1.c3bbf8484388ap-5,
    0x1.43e10afde8436p-5,
    0x1.87e3bf7bb4f99p-6,
    0x1.0fd9d5c093df5p-7,
};
alignas(64) constexpr double COS_NODE_LO[101] = {
    0x0p+0,
    0x1.28a28a03a5ef3p-55,
    -0x1.3b54492d89b5bp-55,
    -0x1.8b3b560648d5fp-56,
    0x1.328387b99426fp-55,
    -0x1.cbf4337c96f96p-57,
    0x1.31902b535f8dbp-55,
    0x1.ea3d786d186acp-57,
    0x1.b68f35094efb8p-55,
    -0x1.52ace133a2769p-58,
    0x1.c5b6b063b7462p-55,
    -0x1.c6514e1332b16p-55,
    -0x1.698c80c36dcb4p-55,
    0x1.e3a0d3e03b1d4p-57,
    -0x1.21a3ad28a3494p-57,
    0x1.b940416c1984bp-56,
    0x1.d3c1e99e5cafdp-55,
    -0x1.bfd2380bbc3b1p-59,
    -0x1.02f9f12ba543ep-55,
    -0x1.2264b1bc53ce8p-55,
    -0x1.6428b3546ce13p-55,
    -0x1.68ca02e8a6833p-55,
    -0x1.660aec7ef636cp-58,
    -0x1.e2d8a7e6736c4p-55,
    0x1.4b364776dcd35p-58,
    0x1.ff61bd5d2039dp-55,
    -0x1.76236434bec37p-55,
    0x1.e60dd3089cbddp-56,
    0x1.8b5b5508f2a0dp-55,
    0x1.4ee162ba83a98p-57,
    0x1.ab3d1a1590123p-56,
    -0x1.1bbb43b9aa88p-57,
    -0x1.892111312e828p-55,
    0x1.31bbcc88c109dp-56,
    0x1.45a3cc78fadep-58,
    0x1.8ff7947027a16p-58,
    0x1.1dd561efbc0c2p-56,
    0x1.8fb6a8dd6b6ccp-55,
    0x1.9be06385ec792p-57,
    -0x1.68dbaeca19669p-55,
    -0x1.1d200c5791606p-55,
    0x1.722cfcc9fa7a9p-55,
    -0x1.0befda21f862dp-55,
    -0x1.0feb10ab93b87p-56,
    0x1.863e03e9474c1p-55,
    0x1.338ffe2bfe9ddp-56,
    -0x1.de8b90b8228dep-57,
    -0x1.c73d6d72aee68p-57,
    -0x1.827d5cf8c68c5p-57,
    0x1.425b0a5029c81p-55,
    0x1.15ac786ccf4b2p-56,
    -0x1.97c1b47337c77p-58,
    0x1.46ca5e0e432dp-55,
    0x1.428aa2759be62p-55,
    -0x1.e7ae8e6c7a62fp-55,
    0x1.ccd992849f6c8p-56,
    0x1.df77ff20d5448p-55,
    0x1.995705e2a2526p-55,
    0x1.dab7124aa8c6dp-55,
    -0x1.500caf33eb802p-60,
    0x1.8e30efe9e96c2p-56,
    -0x1.099bbe3a4f76bp-55,
    -0x1.0a3f22ad6358p-55,
    0x1.a85cdf15867a6p-55,
    -0x1.b71edcc9344bcp-55,
    -0x1.b0e8e5bebb55bp-55,
    -0x1.71cc4ee678c32p-55,
    -0x1.9b0cfbef87821p-57,
    0x1.445cbca9a80a8p-56,
    -0x1.027885c508dc9p-56,
    0x1.f6eae4ae67d35p-58,
    0x1.909f60366377fp-56,
    -0x1.931bd06786cb9p-56,
    0x1.14a41d3d11354p-57,
    -0x1.6346cef9b5fa7p-58,
    0x1.0ce77f57be8cbp-56,
    0x1.83529407722f1p-56,
    0x1.21c45557ddc22p-56,
    -0x1.71272938d7ae8p-57,
    0x1.c83eff91c5e12p-58,
    -0x1.353a9f74bf255p-57,
    -0x1.d058881847909p-57,
    -0x1.c4555428fdfb4p-57,
    0x1.9a39da062c982p-57,
    0x1.12c3f77448472p-61,
    -0x1.c4601d778aa03p-58,
    -0x1.11be2ffbeed45p-58,
    -0x1.6c8ed88c3e7a8p-60,
    0x1.a57e7fd1918d8p-62,
    -0x1.1bb80ce3b15c7p-57,
    -0x1.82bbe6c49f2bp-59,
    0x1.09edc7d2bed7dp-58,
    -0x1.77ec7eee89a9bp-57,
    0x1.698b2d527d376p-59,
    0x1.dd0de04944ab6p-58,
    -0x1.2e89936f086fap-58,
    0x1.0fcb936b1ce7ep-58,
    -0x1.52bb3d8120de5p-59,
    -0x1.fc499d21a932p-60,
    0x1.4aa5c3ca7c944p-61,
    -0x1.50076d7383a18p-64,
};
alignas(64) constexpr double SIN_NODE_HI[101] = {
    0x0p+0,
    0x1.fffaaaaeeeed5p-7,
    0x1.ffeaaaeeee86fp-6,
    0x1.7fdc01032fba9p-5,
    0x1.ffaaaeeed4edbp-5,
    0x1.3facb12d1755bp-4,
    0x1.7f701032550e4p-4,
    0x1.bf1b78568391dp-4,
    0x1.feaaeee86ee36p-4,
    0x1.1f0d3d7afceafp-3,
    0x1.3eb312c5d66cbp-3,
    0x1.5e44fcfa126f3p-3,
    0x1.7dc102fbaf2b5p-3,
    0x1.9d252d0cec312p-3,
    0x1.bc6f84edc6199p-3,
    0x1.db9e15fb5a5dp-3,
    0x1.faaeed4f31577p-3,
    0x1.0cd00cef36436p-2,
    0x1.1c37d64c6b876p-2,
    0x1.2b8ddc43eb49fp-2,
    0x1.3ad129769d3d8p-2,
    0x1.4a00c9b0f3d2p-2,
    0x1.591bc9fa2f597p-2,
    0x1.682138a38d7f7p-2,
    0x1.7710255764214p-2,
    0x1.85e7a12826949p-2,
    0x1.94a6be9f546c5p-2,
    0x1.a34c91cc50ccap-2,
    0x1.b1d8305321617p-2,
    0x1.c048b17b140a3p-2,
    0x1.ce9d2e3d4a51fp-2,
    0x1.dcd4c15329c9ap-2,
    0x1.eaee8744b05fp-2,
    0x1.f8e99e76abc97p-2,
    0x1.0362939c69955p-1,
    0x1.0a4021e9e1001p-1,
    0x1.110d0c4b69c3bp-1,
    0x1.17c8e5f2eedbp-1,
    0x1.1e7343236574cp-1,
    0x1.250bb93788bbbp-1,
    0x1.2b91dea88421ep-1,
    0x1.32054b148bc4fp-1,
    0x1.386597456282bp-1,
    0x1.3eb25d36cd53ap-1,
    0x1.44eb381cf386bp-1,
    0x1.4b0fc46aab761p-1,
    0x1.511f9fd7b351cp-1,
    0x1.571a6966d59b3p-1,
    0x1.5cffc16bf8f0dp-1,
    0x1.62cf49921ac79p-1,
    0x1.6888a4e134b2fp-1,
    0x1.6e2b77c40bde1p-1,
    0x1.73b7680dea578p-1,
    0x1.792c1d0041d52p-1,
    0x1.7e893f5037959p-1,
    0x1.83ce792c1906ep-1,
    0x1.88fb7640b8da2p-1,
    0x1.8e0fe3beb42f8p-1,
    0x1.930b705f9f85ap-1,
    0x1.97edcc6b1b193p-1,
    0x1.9cb6a9bbce64bp-1,
    0x1.a165bbc44a6f1p-1,
    0x1.a5fab793d29c8p-1,
    0x1.aa7553db0bb41p-1,
    0x1.aed548f090ceep-1,
    0x1.b31a50d56de8fp-1,
    0x1.b74427397fca2p-1,
    0x1.bb52897fb9032p-1,
    0x1.bf4536c24bb85p-1,
    0x1.c31befd6b7f98p-1,
    0x1.c6d67751be646p-1,
    0x1.ca74918b36d3dp-1,
    0x1.cdf604a1cadcep-1,
    0x1.d15a987e93dfcp-1,
    0x1.d4a216d89c717p-1,
    0x1.d7cc4b3844e67p-1,
    0x1.dad902fa8ac87p-1,
    0x1.ddc80d5433024p-1,
    0x1.e0993b54d68f6p-1,
    0x1.e34c5fe9d17ebp-1,
    0x1.e5e14fe11418cp-1,
    0x1.e857e1ebd5fd5p-1,
    0x1.eaafeea12b0c4p-1,
    0x1.ece9508079f14p-1,
    0x1.ef03e3f3d42a2p-1,
    0x1.f0ff87522f62cp-1,
    0x1.f2dc1ae18002ep-1,
    0x1.f49980d8b4cc7p-1,
    0x1.f6379d619369dp-1,
    0x1.f7b6569a75cf8p-1,
    0x1.f9159497e853fp-1,
    0x1.fa55416628652p-1,
    0x1.fb75490a83c2cp-1,
    0x1.fc7599849827bp-1,
    0x1.fd5622cf734eap-1,
    0x1.fe16d6e2934p-1,
    0x1.feb7a9b2c6d8bp-1,
    0x1.ff389132ee7c6p-1,
    0x1.ff9985549ce69p-1,
    0x1.ffda80089810bp-1,
    0x1.fffb7d3f3a253p-1,
};
alignas(64) constexpr double SIN_NODE_LO[101] = {
    0x0p+0,
    -0x1.2ab639a9f0776p-63,
    -0x1.cd406fb224ae2p-60,
    -0x1.599bdf46e997ap-59,
    -0x1.2d16d32684b69p-59,
    -0x1.921915299468bp-58,
    0x1.afc2d1800501ap-60,
    0x1.e91841dea4cc8p-58,
    -0x1.afcb2bcc6f03bp-59,
    -0x1.6ef95099769a5p-57,
    0x1.47d666b66cb91p-57,
    -0x1.6f443063f89b6p-57,
    0x1.5ab50e23c97c3p-59,
    0x1.9c43d80b1137dp-58,
    0x1.9c1a56a7b0cabp-57,
    -0x1.32e20d6cc6fc2p-57,
    -0x1.15d88508e32b8p-57,
    -0x1.9fb0a0c93e2b4p-56,
    0x1.46076fe0dcff4p-56,
    0x1.1553899f2d807p-57,
    0x1.03d550487839ap-63,
    0x1.823ba6bb08eadp-56,
    0x1.7c74bac3fe0cbp-57,
    -0x1.d889202444aadp-56,
    -0x1.6ead7314bb6cep-57,
    0x1.8a40e9b5facep-56,
    -0x1.69ce13e683f58p-56,
    -0x1.a310e3b50cecdp-58,
    -0x1.ae242cb99f519p-56,
    0x1.19fe6757e9fa6p-57,
    -0x1.2fc8a12dae298p-57,
    0x1.0d4c6e171fd9ap-56,
    -0x1.789b43c9b027cp-58,
    0x1.9d950af2d00a3p-58,
    -0x1.2d8cd78397b01p-55,
    -0x1.6f643a13914f6p-55,
    0x1.d918998809981p-55,
    0x1.35e57102e2488p-57,
    0x1.22a3fa4f41d5ap-56,
    0x1.ea3d02457bccep-56,
    -0x1.fa371db216abp-55,
    0x1.f6b42095a135bp-55,
    -0x1.10fada93b07a8p-56,
    -0x1.be570e1570fcp-58,
    -0x1.3ed6c1e6a5505p-55,
    0x1.0da05738cc59cp-61,
    -0x1.5c0e861c48831p-55,
    0x1.c843b4d0fb197p-58,
    0x1.96cb370eb578ap-55,
    -0x1.edd9855b6241ap-55,
    -0x1.6b7d37644d5e6p-55,
    -0x1.0e729857fad53p-56,
    -0x1.2248306dc12a2p-56,
    -0x1.abf05eeb354ebp-55,
    0x1.0eefbaa650c4cp-55,
    -0x1.f3899682b4a7dp-56,
    -0x1.49987c11efaa3p-55,
    0x1.324c55de9ed0bp-55,
    -0x1.09ae60f413f4p-61,
    0x1.93523ce2c8213p-55,
    -0x1.4f3e7a32f8d0cp-56,
    -0x1.25d120e45579ap-55,
    0x1.7482b1e8e6d85p-55,
    -0x1.ddb562ca148f2p-56,
    0x1.06374f484e288p-59,
    -0x1.4d46c15ba8ea7p-55,
    0x1.da351af253ee4p-55,
    0x1.953ad2e7b7f06p-55,
    0x1.97632053703fp-55,
    -0x1.767b85f1a5287p-55,
    0x1.d163b7b4fe389p-56,
    -0x1.01b062b75945ep-55,
    -0x1.6b50757f2fa4p-56,
    0x1.7d89c8d349c8p-55,
    0x1.d4810b29c8736p-55,
    0x1.3f6e971be3f02p-55,
    0x1.ea5e370875908p-58,
    -0x1.5a6ac4bf29104p-55,
    -0x1.f26cc0d6a7cecp-58,
    0x1.f2ef95683b7d1p-61,
    0x1.f26492c1c25ap-57,
    -0x1.9d8e945823d2ap-56,
    0x1.d7af5fa4a5c74p-57,
    0x1.2b2c513ff0cf6p-55,
    0x1.0572b0573c404p-59,
    -0x1.fd676d1225f8cp-55,
    -0x1.be7521dc7c74p-58,
    -0x1.881ca7411b5f8p-56,
    0x1.6b296ac1928abp-55,
    -0x1.14cbbb7799b36p-56,
    0x1.66c77a4219a37p-56,
    0x1.c8aa2f23a4669p-55,
    0x1.d9fbeed39ae46p-55,
    0x1.feee53c5da7cfp-56,
    0x1.576f5c33de713p-55,
    -0x1.53fdcb5496323p-55,
    -0x1.0c8f40129a886p-56,
    0x1.400f472356ae9p-55,
    0x1.57aa6cfbfc93dp-55,
    -0x1.e60e93f33d826p-56,
    -0x1.2d4934e6c1f3dp-56,
};
// The node nearest to x (0 <= x <= 1.5703) and x minus it (exact: both lie within a factor of two
// of each other, or the node is 0).
struct Node
{
    Int j;
    Double z;
};
inline Node NearestNode(Double x)
{
    Node node;
    node.j = __builtin_convertvector(x * double{NODES_PER_RADIAN} + 0.5, Int);
    node.z = x - __builtin_convertvector(node.j, Double) * (1.0 / NODES_PER_RADIAN);
    return node;
}

// (hi, lo) = a + b exactly, any magnitudes.
inline void TwoSum(Double a, Double b, Double& hi, Double& lo)
{
    hi = a + b;
    const Double bb = hi - a;
    lo = (a - (hi - bb)) + (b - bb);
}

// (hi, lo) = a + b exactly, |a| >= |b| (or a = 0).
inline void FastTwoSum(Double a, Double b, Double& hi, Double& lo)
{
    hi = a + b;
    lo = b - (hi - a);
}

// tan(x) for |x| <= KERNEL_DOMAIN: from the node c nearest to |x| and z = |x| - c,
// tan(c + z) = (tan c + tan z) / (1 - tan c tan z) in double-double arithmetic, with tan z from
// its Taylor series to z^9 (|z| <= 1/128: the rest is below 2^-76 of it). The double-double
// value lies within about 2^-66 of the tangent, so the one rounding at the end gives the
// correctly rounded tangent unless that lies within this distance of a midpoint between two
// doubles.
inline Double Tan(Double x)
{
    const Long nSign = SignOf(x);
    const Node node = NearestNode(Abs(x));
    const Double zh = node.z;
    const Double s = zh * zh;
    const Double series =
        Fma(s, Fma(s, Fma(s, Splat(62.0 / 2835.0), Splat(17.0 / 315.0)), Splat(2.0 / 15.0)),
            Splat(1.0 / 3.0));
    // tan z = zh + wl.
    const Double wl = zh * s * series;
    const Double th = Gather(TAN_NODE_HI, node.j);
    const Double tl = Gather(TAN_NODE_LO, node.j);
    // Numerator tan c + tan z.
    Double sh;
    Double se;
    TwoSum(th, zh, sh, se);
    Double nh;
    Double nl;
    FastTwoSum(sh, se + (tl + wl), nh, nl);
    // Denominator 1 - tan c tan z; the product is below 1 in magnitude.
    const Double ph = th * zh;
    const Double pl = Fma(th, wl, Fma(tl, zh, Fma(th, zh, -ph)));
    Double dh0;
    Double de;
    FastTwoSum(Splat(1.0), -ph, dh0, de);
    Double dh;
    Double dl;
    FastTwoSum(dh0, de - pl, dh, dl);
    // The quotient from a reciprocal: its first double q0 is within an ulp or two of it, so the
    // remainder nh - q0 dh is exact, and the remainder's quotient corrects q0.
    const Double rd = 1.0 / dh;
    const Double q0 = nh * rd;
    const Double r = Fma(-q0, dl, Fma(-q0, dh, nh) + nl);
    return WithSign(q0 + r * rd, nSign);
}

// cos(x) for |x| <= KERNEL_DOMAIN: from the node c nearest to |x| and z = |x| - c,
// cos(c + z) = cos c - sin c z + cos c (cos z - 1) - sin c (sin z - z), the two leading terms
// summed exactly, with cos z and sin z from their Taylor series to z^8 and z^9 (the rest is below
// 2^-70 of them). Rounded correctly as Tan, within about 2^-64 of a midpoint.
inline Double Cos(Double x)
{
    const Node node = NearestNode(Abs(x));
    const Double z = node.z;
    const Double s = z * z;
    const Double cosMinusOne =
        s * Fma(s, Fma(s, Fma(s, Splat(1.0 / 40320.0), Splat(-1.0 / 720.0)), Splat(1.0 / 24.0)),
                Splat(-0.5));
    const Double sinMinusZ =
        z * s *
        Fma(s, Fma(s, Fma(s, Splat(1.0 / 362880.0), Splat(-1.0 / 5040.0)), Splat(1.0 / 120.0)),
            Splat(-1.0 / 6.0));
    const Double ch = Gather(COS_NODE_HI, node.j);
    const Double cl = Gather(COS_NODE_LO, node.j);
    const Double sh = Gather(SIN_NODE_HI, node.j);
    const Double sl = Gather(SIN_NODE_LO, node.j);
    const Double p = sh * z;
    const Double pe = Fma(sh, z, -p);
    Double r0;
    Double e;
    TwoSum(ch, -p, r0, e);
    return r0 + (e + ((((cl - pe) - sl * z) + ch * cosMinusOne) - sh * sinMinusZ));
}

// The domain of Tan and Cos: below pi / 2 by more than 0.02, where the nodes reach.
constexpr double KERNEL_DOMAIN = 1.55;
// The arc tangents' arguments a lane takes: finite ones.
constexpr double LARGEST_DOUBLE = 0x1.fffffffffffffp+1023;

// The lines of sight the vector steps take: half deflections of at least VECTOR_MIN_HALF_DEG
// and at most VECTOR_MAX_HALF_DEG (both tangents' arguments then stay within the kernels'
// domain). Below the lower bound the azimuth mirror's terms and the in-scanner path cancel, so
// that a double one unit off would move the floats: on 100 million random lines of sight a
// bound of 0.02 degrees let one float differ by one unit, 0.1 and 0.5 degrees none.
constexpr double VECTOR_MIN_HALF_DEG = 0.25;
constexpr double VECTOR_MAX_HALF_DEG = 40.0;

inline Float LoadFloats(const uint8_t* pBytes, uint32_t nCount, float fPadding)
{
    Float f = Float{} + fPadding;
    std::memcpy(&f, pBytes, sizeof(float) * (nCount < LANES ? nCount : LANES));
    return f;
}

inline void StoreFloats(float* pOut, Float f)
{
    std::memcpy(pOut, &f, sizeof(f));
}

inline void StoreDoubles(double* pOut, Double d)
{
    std::memcpy(pOut, &d, sizeof(d));
}

inline Double LoadDoubles(const double* pIn)
{
    Double d;
    std::memcpy(&d, pIn, sizeof(d));
    return d;
}

// ComputeLosGeometryChunk on these vectors. Each stage runs over the whole chunk before the next,
// so that the vectors of neighbouring lines of sight, which do not depend on each other, overlap
// in the processor instead of one long chain of divisions and square roots per vector.
inline void ComputeChunkOnLanes(const uint8_t* pRawAz, uint32_t nLos,
                                const BeamGeometryParams& params, const ElevationMirror& elevation,
                                LosGeometryChunk& chunk)
{
    constexpr uint32_t SIZE = LosGeometryChunk::SIZE;
    const uint32_t n = nLos < SIZE ? nLos : SIZE;
    const double se = elevation.dSinE;
    const double ce = elevation.dCosE;
    const double dForwardFactor = 1.0 - 2.0 * se * se;
    const double dNormalFactor = -2.0 * se * ce;
    const Float fNegScale = Float{} + params.fAZ_AI_V_NEG_VOLT_TO_DEG;
    const Float fPosScale = Float{} + params.fAZ_AI_V_POS_VOLT_TO_DEG;
    const double dIndex = params.dIndex;
    const double dDegToRad = DEG_TO_RAD;
    const double dRadToDeg = RAD_TO_DEG;
    alignas(64) float fRawAz[SIZE];
    alignas(64) double dH[SIZE];
    alignas(64) int64_t nVector[SIZE]; // all ones: the lane's LOS takes the vector steps
    alignas(64) double dQ1[SIZE];
    alignas(64) double dL1[SIZE];
    alignas(64) double dAzRatio[SIZE];
    alignas(64) double dElRatio[SIZE];

    // Half the azimuth deflection. Lanes past the chunk's end take a raw azimuth inside the
    // vector domain (their results are never read); lanes outside it take a harmless angle
    // here and go through ComputeLosGeometry at the end.
    for (uint32_t i = 0; i < n; i += LANES)
    {
        const Float fRawAzimuth = LoadFloats(pRawAz + sizeof(float) * i, n - i, 5.0f);
        StoreFloats(&fRawAz[i], fRawAzimuth);
        const Float a = -fRawAzimuth;
        const Float t = a * (a < 0.0f ? fNegScale : fPosScale);
        const Double h = __builtin_convertvector(t, Double) / 2.0;
        const Double ah = Abs(h);
        const Long bVector = (ah >= VECTOR_MIN_HALF_DEG) & (ah <= VECTOR_MAX_HALF_DEG);
        std::memcpy(&nVector[i], &bVector, sizeof(bVector));
        StoreDoubles(&dH[i], bVector ? h : Splat(10.0));
    }
    // The first air gap.
    for (uint32_t i = 0; i < n; i += LANES)
    {
        const Double dTheta = 2.0 * (LoadDoubles(&dH[i]) * dDegToRad);
        StoreDoubles(&dQ1[i], AIR_GAP_1_M * Tan(dTheta));
        StoreDoubles(&dL1[i], AIR_GAP_1_M / Cos(dTheta));
    }
    // Mirrors, second air gap, window and water.
    for (uint32_t i = 0; i < n; i += LANES)
    {
        const Double dTanM = Tan((45.0 + LoadDoubles(&dH[i])) * dDegToRad);
        const Double cm = 1.0 / Sqrt(1.0 + dTanM * dTanM);
        const Double sm = cm * dTanM;
        const Double u = 1.0 - 2.0 * cm * cm;
        const Double v = -2.0 * cm * sm;
        const Double cx = u;
        const Double cf = v * dForwardFactor;
        const Double cn = -(v * dNormalFactor);
        const Double L2 = AIR_GAP_2_M / cn;
        const Double x2 = L2 * cx;
        const Double z2 = L2 * cf;
        const Double fw = cf / WINDOW_INDEX;
        const Double xw = cx / WINDOW_INDEX;
        const Double nw = Sqrt(1.0 - fw * fw - xw * xw);
        const Double L3 = WINDOW_THICKNESS_M / nw;
        const Double x3 = L3 * xw;
        const Double z3 = L3 * fw;
        const Double fs = WINDOW_INDEX * fw / dIndex;
        const Double xs = WINDOW_INDEX * xw / dIndex;
        const Double ns = Sqrt(1.0 - fs * fs - xs * xs);
        const Double azRatio = xs / ns;
        const Double elRatio = fs / ns;
        StoreDoubles(&dAzRatio[i], azRatio);
        StoreDoubles(&dElRatio[i], elRatio);
        // A beam that cannot pass into the water (NaN) takes the scalar steps as well.
        Long bVector;
        std::memcpy(&bVector, &nVector[i], sizeof(bVector));
        bVector &= (Abs(azRatio) <= LARGEST_DOUBLE) & (Abs(elRatio) <= LARGEST_DOUBLE);
        std::memcpy(&nVector[i], &bVector, sizeof(bVector));
        StoreDoubles(&chunk.dCrossTrack[i], xs);
        StoreDoubles(&chunk.dNormal[i], ns);
        StoreDoubles(&chunk.dExtraPath_m[i], (LoadDoubles(&dL1[i]) + L2 + L3) -
                                                 (AIR_GAP_1_M + AIR_GAP_2_M + WINDOW_THICKNESS_M));
        StoreFloats(&chunk.fCrossTrackAzOffset[i],
                    __builtin_convertvector(LoadDoubles(&dQ1[i]) + x2 + x3, Float));
        StoreFloats(&chunk.fForwardTrackElOffset[i], __builtin_convertvector(z2 + z3, Float));
    }
    // The in-water angles.
    for (uint32_t i = 0; i < n; i += LANES)
    {
        Long bVector;
        std::memcpy(&bVector, &nVector[i], sizeof(bVector));
        const Double az = LibraryAtan(bVector ? LoadDoubles(&dAzRatio[i]) : Double{});
        const Double el = LibraryAtan(bVector ? LoadDoubles(&dElRatio[i]) : Double{});
        StoreFloats(&chunk.fCrossTrackAz[i], __builtin_convertvector(az * dRadToDeg, Float));
        StoreFloats(&chunk.fForwardTrackEl[i], __builtin_convertvector(el * dRadToDeg, Float));
    }
    // The lines of sight outside the vector domain.
    for (uint32_t i = 0; i < n; ++i)
    {
        if (nVector[i] != 0)
            continue;
        const LosGeometry los = ComputeLosGeometry(fRawAz[i], params, elevation);
        chunk.fCrossTrackAz[i] = static_cast<float>(los.dCrossTrackAz);
        chunk.fForwardTrackEl[i] = static_cast<float>(los.dForwardTrackEl);
        chunk.fCrossTrackAzOffset[i] = static_cast<float>(los.dCrossTrackAzOffset);
        chunk.fForwardTrackElOffset[i] = static_cast<float>(los.dForwardTrackElOffset);
        chunk.dCrossTrack[i] = los.dCrossTrack;
        chunk.dNormal[i] = los.dNormal;
        chunk.dExtraPath_m[i] = los.dExtraPath_m;
    }
}

// ComputeTangentsOfDegrees on these vectors: angles whose radians lie within the kernel's domain
// through the kernel, the rest (and anything not finite) through TangentOfDegrees.
inline void ComputeTangentsOnLanes(const uint8_t* pDegrees, uint32_t nCount, float* pTangents)
{
    const double dDegToRad = DEG_TO_RAD;
    uint32_t i = 0;
    for (; i < nCount; i += LANES)
    {
        const Float fDegrees = LoadFloats(pDegrees + sizeof(float) * i, nCount - i, 0.0f);
        const Double x = __builtin_convertvector(fDegrees, Double) * dDegToRad;
        const auto bVector = Abs(x) <= KERNEL_DOMAIN;
        const Float fTan = __builtin_convertvector(Tan(bVector ? x : Double{}), Float);
        const uint32_t nHere = nCount - i < LANES ? nCount - i : LANES;
        std::memcpy(pTangents + i, &fTan, sizeof(float) * nHere);
        for (uint32_t k = 0; k < nHere; ++k)
        {
            if (bVector[k] == 0)
                pTangents[i + k] = TangentOfDegrees(fDegrees[k]);
        }
    }
}

} // namespace
