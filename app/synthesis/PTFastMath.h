#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// Polynomial estimates with known error bounds. They never stand in for the library's results in
// a sample; they only decide cheaply where the exact result is not needed (see PTPhaseStep).
namespace PTFastMath {

// |std::sin(x) - sinEstimate(x)| <= kSinError for every x.
inline constexpr double kSinError = 2e-14;
// |std::pow(2.0, x) - exp2Estimate(x)| <= kExp2RelativeError * std::pow(2.0, x) for |x| <= kExp2Limit.
inline constexpr double kExp2RelativeError = 1e-14;
inline constexpr double kExp2Limit = 1000.0;

// Taylor series of sin to x^19 on [0, pi/2] (the first omitted term is below 3e-16 there).
inline double sinEstimate(double x) {
    constexpr double pi = 3.141592653589793;
    if (!(x >= 0.0 && x <= pi)) return std::sin(x);
    const double y = x > pi / 2 ? pi - x : x;
    const double y2 = y * y;
    double p = -1.0 / 121645100408832000.0; // -1/19!
    p = p * y2 + 1.0 / 355687428096000.0;   // 1/17!
    p = p * y2 - 1.0 / 1307674368000.0;     // -1/15!
    p = p * y2 + 1.0 / 6227020800.0;        // 1/13!
    p = p * y2 - 1.0 / 39916800.0;          // -1/11!
    p = p * y2 + 1.0 / 362880.0;            // 1/9!
    p = p * y2 - 1.0 / 5040.0;              // -1/7!
    p = p * y2 + 1.0 / 120.0;               // 1/5!
    p = p * y2 - 1.0 / 6.0;                 // -1/3!
    return y + y * y2 * p;
}

// 2^x = 2^k * e^(r ln 2) with k the nearest integer and |r| <= 1/2; Taylor series of e^u to u^13.
inline double exp2Estimate(double x) {
    const double k = std::floor(x + 0.5);
    const double u = (x - k) * 0.6931471805599453;
    double p = 1.0 / 6227020800.0; // 1/13!
    p = p * u + 1.0 / 479001600.0;
    p = p * u + 1.0 / 39916800.0;
    p = p * u + 1.0 / 3628800.0;
    p = p * u + 1.0 / 362880.0;
    p = p * u + 1.0 / 40320.0;
    p = p * u + 1.0 / 5040.0;
    p = p * u + 1.0 / 720.0;
    p = p * u + 1.0 / 120.0;
    p = p * u + 1.0 / 24.0;
    p = p * u + 1.0 / 6.0;
    p = p * u + 0.5;
    p = p * u + 1.0;
    p = p * u + 1.0;
    const int64_t e = int64_t(k) + 1023;
    return p * std::bit_cast<double>(uint64_t(e) << 52);
}

} // namespace PTFastMath
