/*
 * Converts between catalogue rows and orbital element sets. A record holds one element set plus
 * the group it was synced for and the time of that sync. It can be built from TLEElements or
 * turned back into them, and it writes itself to or reads itself from a store row column by
 * column. The key of NORAD number and group ID lets one satellite be stored once per group.
 * isStorable screens an element set before it becomes a row.
 */
#include "ZeltoData/SatelliteRecord.hpp"

#include "Store/DateText.hpp"

#include <cmath>

namespace zelto {

using C = SatelliteRecord::Columns;

SatelliteRecord::SatelliteRecord(int64_t noradID, std::string name, std::string line1, std::string line2,
                                 Date epochDate, double inclination, double raan, double eccentricity,
                                 double argOfPerigee, double meanAnomaly, double meanMotion, double bstar,
                                 int64_t epochYear, double epochDay, std::string groupID, Date lastUpdated)
    : noradID(noradID), name(std::move(name)), line1(std::move(line1)), line2(std::move(line2)),
      epochDate(epochDate), inclination(inclination), raan(raan), eccentricity(eccentricity),
      argOfPerigee(argOfPerigee), meanAnomaly(meanAnomaly), meanMotion(meanMotion), bstar(bstar),
      epochYear(epochYear), epochDay(epochDay), groupID(std::move(groupID)), lastUpdated(lastUpdated) {}

// Copies the element set and forwards to the moving overload, so both paths share one
// field-by-field mapping.
SatelliteRecord::SatelliteRecord(const TLEElements& e, std::string groupID, Date lastUpdated)
    : SatelliteRecord(TLEElements(e), std::move(groupID), lastUpdated) {}

SatelliteRecord::SatelliteRecord(TLEElements&& e, std::string groupID, Date lastUpdated)
    : SatelliteRecord(e.noradID, std::move(e.name), std::move(e.line1), std::move(e.line2), e.epoch, e.inclination,
                      e.raan, e.eccentricity, e.argOfPerigee, e.meanAnomaly, e.meanMotion, e.bstar, e.epochYear,
                      e.epochDay, std::move(groupID), lastUpdated) {}

// Copies the record and moves from the copy, leaving this record untouched.
TLEElements SatelliteRecord::toTLEElements() const& {
    return SatelliteRecord(*this).toTLEElements();
}

// Moves the strings out, so the record should only be assigned to or destroyed afterwards. groupID
// and lastUpdated have no counterpart in TLEElements and are dropped.
TLEElements SatelliteRecord::toTLEElements() && {
    return TLEElements{noradID,      std::move(name), std::move(line1), std::move(line2), epochDate,
                       inclination,  raan,            eccentricity,     argOfPerigee,     meanAnomaly,
                       meanMotion,   bstar,           epochYear,        epochDay};
}

// Two columns form the key, so saving the same satellite under a second group adds a row instead
// of replacing the first one.
const std::vector<std::string>& SatelliteRecord::primaryKey() {
    static const std::vector<std::string> key{C::noradID, C::groupID};
    return key;
}

void SatelliteRecord::encode(platform::store::RowEncoder& e) const {
    e.put(C::noradID, noradID);
    e.put(C::name, name);
    e.put(C::line1, line1);
    e.put(C::line2, line2);
    // Dates are written as Unix times, which decode turns back into dates through Date::fromUnix.
    e.putDate(C::epochDate, epochDate.unixTime());
    e.put(C::inclination, inclination);
    e.put(C::raan, raan);
    e.put(C::eccentricity, eccentricity);
    e.put(C::argOfPerigee, argOfPerigee);
    e.put(C::meanAnomaly, meanAnomaly);
    e.put(C::meanMotion, meanMotion);
    e.put(C::bstar, bstar);
    e.put(C::epochYear, epochYear);
    e.put(C::epochDay, epochDay);
    e.put(C::groupID, groupID);
    e.putDate(C::lastUpdated, lastUpdated.unixTime());
}

// The arguments are positional and must follow the constructor's parameter order. Swapping, say,
// raan and inclination would still compile, but the two values would be exchanged.
SatelliteRecord SatelliteRecord::decode(const platform::store::Row& r) {
    return SatelliteRecord(r.int64(C::noradID), r.text(C::name), r.text(C::line1), r.text(C::line2),
                           Date::fromUnix(r.date(C::epochDate)), r.real(C::inclination), r.real(C::raan),
                           r.real(C::eccentricity), r.real(C::argOfPerigee), r.real(C::meanAnomaly),
                           r.real(C::meanMotion), r.real(C::bstar), r.int64(C::epochYear), r.real(C::epochDay),
                           r.text(C::groupID), Date::fromUnix(r.date(C::lastUpdated)));
}

} // namespace zelto

namespace zelto {

// Only the floating-point fields and the epoch are checked; a single NaN or infinite value rejects
// the whole set. The epoch must also be a date the store can hold.
bool isStorable(const TLEElements& e) {
    for (double v : {e.inclination, e.raan, e.eccentricity, e.argOfPerigee, e.meanAnomaly, e.meanMotion, e.bstar,
                     e.epochDay})
        if (!std::isfinite(v)) return false;
    return platform::store::isStorableDate(e.epoch.unixTime());
}

} // namespace zelto
