#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// SGP4/SDP4 orbit propagation from two-line element sets: Spacetrack Report
// No. 3 as revised by Vallado, Crawford, Hujsak and Kelso (2006), with the
// WGS-72 constants. Near-Earth orbits use SGP4; deep-space orbits (period of
// 225 minutes or more) use SDP4 with the lunar-solar periodics and the 12 h
// and 24 h resonance integrator.
//
// Nothing here throws; every failure is a value.
namespace platform::sgp4 {

// The model a satellite runs.
enum class Model : uint8_t {
    sgp4,  // near Earth
    sdp4,  // deep space
};

// "improved" is the revised model; "afspc" reproduces the older operational
// quirks (sidereal time at epoch, node wrapping in the Lyddane branch).
enum class OperationMode : uint8_t { improved, afspc };

// Why a propagation failed. The numbers are the customary SGP4 error codes.
enum class ErrorKind : uint8_t {
    none = 0,
    meanEccentricity = 1,         // mean eccentricity outside [-0.001, 1)
    negativeMeanMotion = 2,       // mean motion not above zero
    perturbedEccentricity = 3,    // eccentricity after lunar-solar periodics outside [0, 1]
    negativeSemiLatusRectum = 4,  // semi-latus rectum below zero
    decayed = 6,                  // radius below one Earth radius
    notFinite = 7,                // a result or the time is not a finite number
};

// Short English text for an error ("" for none).
const char* errorText(ErrorKind kind);

// Mean elements at epoch, in the units the model starts from.
struct Elements {
    int64_t catalogueNumber = 0;
    int ephemerisType = 0;
    int epochYear = 0;           // full year
    double epochDay = 0;         // day of year with fraction, 1.0 = 1 January 00:00
    double bstar = 0;            // drag term, 1 / Earth radii
    double inclination = 0;      // radians
    double rightAscension = 0;   // radians
    double eccentricity = 0;
    double argumentOfPerigee = 0;  // radians
    double meanAnomaly = 0;        // radians
    double meanMotion = 0;         // radians per minute (as given: Kozai form)

    // Julian date of the epoch, as the model derives it from year and day.
    double julianEpoch() const;
};

// One instant's result: TEME position and velocity, or an error.
struct StateVector {
    std::array<double, 3> position{};  // metres (or km: see propagateKilometres)
    std::array<double, 3> velocity{};  // metres per second (or km/s)
    ErrorKind error = ErrorKind::none;

    explicit operator bool() const { return error == ErrorKind::none; }
};

namespace detail {
// Quantities fixed at initialisation, so a propagation only evaluates
// polynomials in time and the periodic terms.
struct Coefficients {
    // Brouwer mean motion (rad/min) and the epoch elements.
    double no = 0, ecco = 0, inclo = 0, nodeo = 0, argpo = 0, mo = 0, bstar = 0;
    // Secular gravity and drag.
    double mdot = 0, argpdot = 0, nodedot = 0, nodecf = 0;
    double cc1 = 0, cc4 = 0, cc5 = 0, t2cof = 0, t3cof = 0, t4cof = 0, t5cof = 0;
    double d2 = 0, d3 = 0, d4 = 0, omgcof = 0, xmcof = 0, eta = 0, delmo = 0, sinmao = 0;
    // Long- and short-period terms (near Earth; deep space recomputes them).
    double aycof = 0, xlcof = 0, con41 = 0, x1mth2 = 0, x7thm1 = 0;
    double sinio = 0, cosio = 0;
    double aBrouwer = 0;  // (xke / no)^(2/3): the semi-major axis before drag, Earth radii
    bool simplifiedDrag = false;  // perigee below 220 km or deep space: no t^3.. terms

    // Deep space: lunar-solar periodic amplitudes.
    double e3 = 0, ee2 = 0, se2 = 0, se3 = 0, sgh2 = 0, sgh3 = 0, sgh4 = 0, sh2 = 0, sh3 = 0;
    double si2 = 0, si3 = 0, sl2 = 0, sl3 = 0, sl4 = 0;
    double xgh2 = 0, xgh3 = 0, xgh4 = 0, xh2 = 0, xh3 = 0, xi2 = 0, xi3 = 0, xl2 = 0, xl3 = 0, xl4 = 0;
    double zmol = 0, zmos = 0;
    double peo = 0, pinco = 0, plo = 0, pgho = 0, pho = 0;
    // Deep space: secular lunar-solar rates.
    double dedt = 0, didt = 0, dmdt = 0, dnodt = 0, domdt = 0;
    // Deep space: resonance (0 none, 1 one-day, 2 half-day).
    int irez = 0;
    double gsto = 0;
    double d2201 = 0, d2211 = 0, d3210 = 0, d3222 = 0, d4410 = 0, d4422 = 0;
    double d5220 = 0, d5232 = 0, d5421 = 0, d5433 = 0;
    double del1 = 0, del2 = 0, del3 = 0, xfact = 0, xlamo = 0;
};
} // namespace detail

// A satellite initialised for propagation. A plain value: copy it, hand it
// between threads; propagation does not change it.
class Satellite {
public:
    // Reads a name and the two element lines. Refuses (nothing, with a short
    // reason in *why when given) lines that are too short or do not start
    // with "1 " and "2 ", different catalogue numbers in the two lines, an
    // ephemeris type other than 0 (or blank), 2 or 3, and fields that do not
    // read as numbers. Type 2 forces SGP4, type 3 SDP4; otherwise the period
    // decides.
    static std::optional<Satellite> create(std::string_view name, std::string_view line1, std::string_view line2,
                                           std::string* why = nullptr);

    // Initialises from elements read elsewhere. Without a forced model the
    // period decides. Elements no model can start from (a mean motion not
    // above zero, non-finite values) give nothing.
    static std::optional<Satellite> fromElements(const Elements& elements,
                                                 OperationMode mode = OperationMode::improved,
                                                 std::optional<Model> forcedModel = std::nullopt);

    const std::string& name() const { return name_; }
    const Elements& elements() const { return elements_; }
    Model model() const { return model_; }
    OperationMode operationMode() const { return mode_; }

    // TEME position (m) and velocity (m/s) at `minutes` after the epoch.
    StateVector propagate(double minutes) const;
    // The same in the model's own units: km and km/s.
    StateVector propagateKilometres(double minutes) const;

private:
    friend void propagateTogether(std::span<const Satellite* const>, std::span<const double>,
                                  std::span<StateVector>);
    struct Key {
        explicit Key() = default;
    };

public:
    // For in-place construction inside the package only (Key is private).
    explicit Satellite(Key) {}

private:
    std::string name_;
    Elements elements_;
    Model model_ = Model::sgp4;
    OperationMode mode_ = OperationMode::improved;
    detail::Coefficients c_;
};

// Many satellites, each at its own time: out[i] is bit for bit what
// satellites[i]->propagate(minutes[i]) gives (metres). Near-Earth
// satellites with full drag and nearly circular orbits go two side by side
// in vector lanes; the rest, and a last one without a partner, one by one.
// The three spans have the same length.
void propagateTogether(std::span<const Satellite* const> satellites, std::span<const double> minutes,
                       std::span<StateVector> out);

// Counts, while it lives, the satellites whose results propagateTogether
// took from its vector lanes, on every thread: the check that a bulk pass
// really pairs satellites. One at a time in a process; it must outlive the
// propagations it counts.
class LaneCount {
public:
    LaneCount();
    ~LaneCount();
    LaneCount(const LaneCount&) = delete;
    LaneCount& operator=(const LaneCount&) = delete;

    uint64_t satellites() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> count_{0};
};

// One test case of the published verification file: the reading of the
// reference test driver (no catalogue-number or ephemeris-type checks, blank
// fields read as zero), plus the time span that follows line 2.
struct VerificationCase {
    Elements elements;
    double startMinutes = 0, stopMinutes = 0, stepMinutes = 0;
};
std::optional<VerificationCase> readVerificationCase(std::string_view line1, std::string_view line2);

} // namespace platform::sgp4
