/*
 * Supplies the GLSL source of a compute shader that runs near-Earth SGP4 for a batch of
 * satellites, one invocation per satellite. The host binds a coefficient array at binding 0, a
 * time array in minutes at binding 1 and an output array at binding 2. Invocation i reads element
 * i of the first two arrays and writes element i of the third. On success it fills position,
 * velocity and a zero error. On failure it writes only a non-zero error code and leaves the other
 * output fields as they were. The source is a raw string literal, so the returned pointer stays
 * valid for the life of the program.
 */
#include "SGP4GpuKernel.hpp"

namespace zelto::detail {

// Near-Earth SGP4 in single precision. Two steps would lose kilometres in
// plain floats: the secular mean anomaly (thousands of radians after a few
// weeks, where a float keeps only 1e-4 rad) and the angles fed to sin and
// cos. The mean anomaly is therefore formed and reduced to one turn as an
// unevaluated sum of two floats; every later angle stays within a few turns.
const char* sgp4GpuKernelSource() {
    // The stages run as in SGP4: secular update, long-period terms, Newton's method on Kepler's
    // equation, short-period terms, then rotation by node, inclination and argument of latitude.
    // Error codes are: 1 for eccentricity outside [-0.001, 1), 2 when axnl² + aynl² is at least 1,
    // 3 for negative pl, 4 for rl below 0.5, and 5 for mrt below 1. pl, rl and mrt share the units
    // of am, and velocity is in those units per second because ke/60 rescales the per-minute time
    // base. A coefficient element is 36 floats and an output element is 8 words, so the host must
    // pack fields in exactly this order.
    return R"GLSL(//! library SGP4Shaders

struct SGP4Coefficients {
    float a0, e0, inclo, argpo, nodeo, mo, no_unkozai, bstar;
    float cosio, sinio, cosio2, eta, mdot, argpdot, nodedot, xnodcf;
    float cc1, cc4, cc5, t2cof, d2, d3, d4, delmo;
    float t3cof, t4cof, t5cof, sinmao, omgcof, xmcof, xlcof, aycof;
    float isHighAlt, pad1, pad2, pad3;
};

struct SGP4Output {
    float px, py, pz;
    float vx, vy, vz;
    uint error;
    uint pad;
};

layout(std430, binding = 0) readonly buffer Coefficients { SGP4Coefficients coefficients[]; };
layout(std430, binding = 1) readonly buffer Times { float minutes[]; };
layout(std430, binding = 2) buffer Outputs { SGP4Output outputs[]; };

const float ke = 0.0743669161;
const float k2 = 0.5 * 1.082616e-3;
const float twoPi = 6.28318530717958648;
// 2 pi as a float and the part the float leaves out.
const float twoPiHigh = 6.28318548202514648;
const float twoPiLow = -1.74845553146951720e-7;
const float inverseTwoPi = 0.159154943091895336;

// a + b as the float sum and its exact rounding error.
vec2 twoSum(float a, float b) {
    precise float s = a + b;
    precise float bb = s - a;
    precise float e = (a - (s - bb)) + (b - bb);
    return vec2(s, e);
}

// a as the sum of two floats of at most 12 significant bits each.
vec2 split(float a) {
    precise float c = 4097.0 * a;
    precise float high = c - (c - a);
    precise float low = a - high;
    return vec2(high, low);
}

// a * b as the float product and its exact rounding error (Dekker's
// product: no reliance on a fused multiply-add).
vec2 twoProduct(float a, float b) {
    precise float p = a * b;
    vec2 x = split(a);
    vec2 y = split(b);
    precise float e = ((x.x * y.x - p) + x.x * y.y + x.y * y.x) + x.y * y.y;
    return vec2(p, e);
}

// base + rate * t reduced to [-pi, pi], without the error a float sum of
// that size would carry.
float reducedAngle(float base, float rate, float t) {
    vec2 product = twoProduct(rate, t);
    vec2 sum = twoSum(product.x, base);
    precise float low = sum.y + product.y;
    float turns = floor(sum.x * inverseTwoPi + 0.5);
    vec2 whole = twoProduct(turns, twoPiHigh);
    // Exact: sum.x and whole.x lie within a factor of two of each other.
    precise float high = sum.x - whole.x;
    precise float result = high + ((low - whole.y) - turns * twoPiLow);
    return result;
}

float wrapTwoPi(float x) { return x - twoPi * floor(x * inverseTwoPi); }

//! compute sgp4_propagate
layout(local_size_x = 256) in;

void fail(uint i, uint code) { outputs[i].error = code; }

void main() {
    uint i = gl_GlobalInvocationID.x;
    // The last group runs past the satellites.
    if (i >= uint(minutes.length()) || i >= uint(outputs.length()) || i >= uint(coefficients.length())) {
        return;
    }
    SGP4Coefficients c = coefficients[i];
    float t = minutes[i];

    // Secular gravity and drag.
    float xmdf = reducedAngle(c.mo, c.mdot, t);
    float argpdf = c.argpo + c.argpdot * t;
    float nodedf = c.nodeo + c.nodedot * t;
    float argpm = argpdf;
    float mm = xmdf;
    float t2 = t * t;
    float nodem = nodedf + c.xnodcf * t2;
    float tempa = 1.0 - c.cc1 * t;
    float tempe = c.bstar * c.cc4 * t;
    float templ = c.t2cof * t2;
    if (c.isHighAlt > 0.5) {
        float delomg = c.omgcof * t;
        float delmtemp = 1.0 + c.eta * cos(xmdf);
        float delm = c.xmcof * (delmtemp * delmtemp * delmtemp - c.delmo);
        float temp = delomg + delm;
        mm = xmdf + temp;
        argpm = argpdf - temp;
        float t3 = t2 * t;
        float t4 = t3 * t;
        tempa = tempa - c.d2 * t2 - c.d3 * t3 - c.d4 * t4;
        tempe = tempe + c.bstar * c.cc5 * (sin(mm) - c.sinmao);
        templ = templ + c.t3cof * t3 + t4 * (c.t4cof + t * c.t5cof);
    }
    float am = c.a0 * tempa * tempa;
    float nm = ke / (am * sqrt(am));
    float em = c.e0 - tempe;
    if (em >= 1.0 || em < -0.001) {
        fail(i, 1u);
        return;
    }
    em = max(em, 1.0e-6);
    float mp = mm + c.no_unkozai * templ;
    float argpp = argpm;
    float nodep = nodem;

    // Long-period periodics.
    float sinArgp = sin(argpp);
    float cosArgp = cos(argpp);
    float axnl = em * cosArgp;
    float tempLong = 1.0 / (am * (1.0 - em * em));
    float aynl = em * sinArgp + tempLong * c.aycof;
    float el2 = axnl * axnl + aynl * aynl;
    if (el2 >= 1.0) {
        fail(i, 2u);
        return;
    }
    // L - node: the node cancels, so it never enters the sum.
    float u = wrapTwoPi(mp + argpp + tempLong * c.xlcof * axnl);

    // Kepler's equation for E + argument of perigee.
    float eo1 = u;
    float sineo1 = sin(eo1);
    float coseo1 = cos(eo1);
    for (int k = 0; k < 10; ++k) {
        float residual = u - aynl * coseo1 + axnl * sineo1 - eo1;
        if (abs(residual) < 1.0e-12) {
            break;
        }
        float derivative = 1.0 - coseo1 * axnl - sineo1 * aynl;
        eo1 = eo1 + residual / derivative;
        sineo1 = sin(eo1);
        coseo1 = cos(eo1);
    }

    float pl = am * (1.0 - el2);
    if (pl < 0.0) {
        fail(i, 3u);
        return;
    }
    float ecose = axnl * coseo1 + aynl * sineo1;
    float esine = axnl * sineo1 - aynl * coseo1;
    float rl = am * (1.0 - ecose);
    if (rl < 0.5) {
        fail(i, 4u);
        return;
    }

    // Short-period periodics.
    float rdotl = sqrt(am) * esine / rl;
    float rvdotl = sqrt(pl) / rl;
    float betal = sqrt(1.0 - el2);
    float tempShort = esine / (1.0 + betal);
    float sinu = am / rl * (sineo1 - aynl - axnl * tempShort);
    float cosu = am / rl * (coseo1 - axnl + aynl * tempShort);
    float su = atan(sinu, cosu);
    float sin2u = (cosu + cosu) * sinu;
    float cos2u = 1.0 - 2.0 * sinu * sinu;
    float temp1 = k2 / pl;
    float temp2 = temp1 / pl;
    float con41 = 3.0 * c.cosio2 - 1.0;
    float x1mth2 = 1.0 - c.cosio2;
    float x7thm1 = 7.0 * c.cosio2 - 1.0;
    float mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    float xnode = nodep + 1.5 * temp2 * c.cosio * sin2u;
    float xinc = c.inclo + 1.5 * temp2 * c.cosio * c.sinio * cos2u;
    float mvt = rdotl - nm * temp1 * x1mth2 * sin2u / ke;
    float rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / ke;
    if (mrt < 1.0) {
        fail(i, 5u);
        return;
    }

    // Orientation vectors.
    float sinsu = sin(su);
    float cossu = cos(su);
    float snod = sin(xnode);
    float cnod = cos(xnode);
    float sini = sin(xinc);
    float cosi = cos(xinc);
    float xmx = -snod * cosi;
    float xmy = cnod * cosi;
    vec3 orbitU = vec3(xmx * sinsu + cnod * cossu, xmy * sinsu + snod * cossu, sini * sinsu);
    vec3 orbitV = vec3(xmx * cossu - cnod * sinsu, xmy * cossu - snod * sinsu, sini * cossu);
    vec3 position = mrt * orbitU;
    vec3 velocity = (mvt * orbitU + rvdot * orbitV) * (ke / 60.0);

    // TEME (x, y, z) is the rendering frame's (x, z, -y).
    outputs[i].px = position.x;
    outputs[i].py = position.z;
    outputs[i].pz = -position.y;
    outputs[i].vx = velocity.x;
    outputs[i].vy = velocity.z;
    outputs[i].vz = -velocity.y;
    outputs[i].error = 0u;
}
)GLSL";
}

} // namespace zelto::detail
