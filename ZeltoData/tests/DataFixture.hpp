#pragma once

// Made-up element sets for the data layer's tests, all on one ordinary low
// orbit unless a field is given.
#include "TestSupport/ElementSets.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/TleLines.hpp"

#include <string>

namespace testsupport {

inline TleFields dataSetFields(const std::string& name, long norad, double epochDay = 200.5, double inclination = 53.0) {
    TleFields f;
    f.name = name;
    f.catalogue = static_cast<int>(norad);
    f.designator = "20001A";
    f.epochDay = epochDay;
    f.meanMotionDot = 0.00001;
    f.bstar = 0.1e-3;
    f.inclination = inclination;
    f.eccentricity = 0.0001;
    f.meanMotion = 15.0;
    f.revolutionNumber = 1000;
    return f;
}

// The name line and both element lines.
inline std::string tleText(const std::string& name, long norad, double epochDay = 200.5, double inclination = 53.0) {
    return tleText(dataSetFields(name, norad, epochDay, inclination));
}

inline zelto::TLEElements elements(const std::string& name, long norad, double epochDay = 200.5) {
    return elementsOf(dataSetFields(name, norad, epochDay));
}

} // namespace testsupport
