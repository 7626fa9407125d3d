#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// Polynomial estimates with known error bounds. They never stand in for the library's results in
// a sample; they only decide cheaply where the exact result is not needed (the oscillator's
// steps). Branch-free, so that loops over them vectorize.
namespace PTFastMath {

inline constexpr double kPi = 3.141592653589793;
// |std::sin(x) - sinEstimate(x)| <= kSinError for every x.
inline constexpr double kSinError = 1e-11;
// |std::pow(2.0, x) - exp2Estimate(x)| <= kExp2RelativeError * std::pow(2.0, x) for |x| <= kExp2Limit.
inline constexpr double kExp2RelativeError = 1e-12;
inline constexpr double kExp2Limit = 1000.0;

// For x in [0, pi] only: the Taylor series of sin to x^15 about 0, of the reflection of x into
// [0, pi/2] (the first omitted term is below 7e-12 there).
inline double sinEstimateInDomain(double x) {
    // Mirrored at pi/2; the two roundings move y by less than 4e-16.
    const double y = 1.5707963267948966 - std::fabs(x - 1.5707963267948966);
    const double y2 = y * y;
    double p = -1.0 / 1307674368000.0; // -1/15!
    p = p * y2 + 1.0 / 6227020800.0;   // 1/13!
    p = p * y2 - 1.0 / 39916800.0;     // -1/11!
    p = p * y2 + 1.0 / 362880.0;       // 1/9!
    p = p * y2 - 1.0 / 5040.0;         // -1/7!
    p = p * y2 + 1.0 / 120.0;          // 1/5!
    p = p * y2 - 1.0 / 6.0;            // -1/3!
    return y + y * y2 * p;
}

inline double sinEstimate(double x) {
    return x >= 0.0 && x <= kPi ? sinEstimateInDomain(x) : std::sin(x);
}

// For |x| <= kExp2Limit (anything else gives a meaningless number): 2^x = 2^k * e^(r ln 2) with k the nearest
// integer and |r| <= 1/2, and the Taylor series of e^u to u^10 (the remainder is below 4e-13 of the result).
inline double exp2Estimate(double x) {
    // Adding 1.5 * 2^52 rounds to an integer, which then stands in the low bits.
    constexpr double shifter = 6755399441055744.0;
    const double shifted = x + shifter;
    const double k = shifted - shifter;
    const uint64_t kBits = std::bit_cast<uint64_t>(shifted) - std::bit_cast<uint64_t>(shifter);
    const double u = (x - k) * 0.6931471805599453;
    double p = 1.0 / 3628800.0; // 1/10!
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
    return p * std::bit_cast<double>((kBits + 1023) << 52);
}

} // namespace PTFastMath
