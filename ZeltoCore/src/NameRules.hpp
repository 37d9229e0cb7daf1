#pragma once

// Name tests shared by the colour and category rules; names are upper-cased first.

#include <initializer_list>
#include <string_view>

namespace zelto::namerules {

inline bool containsAny(std::string_view upper, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (upper.find(w) != std::string_view::npos) return true;
    return false;
}

inline bool beginsWithAny(std::string_view upper, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (upper.starts_with(w)) return true;
    return false;
}

// "ISS" matches inside longer words too (MISSION); only the station's debris is set apart.
inline bool isStationName(std::string_view upper) {
    return (containsAny(upper, {"ISS"}) && !containsAny(upper, {"ISS OBJECT", "ISS DEB"})) ||
           containsAny(upper, {"ZARYA", "CSS (", "TIANGONG", "TIANHE"});
}

inline bool isChineseGeoName(std::string_view upper) {
    return containsAny(upper, {"CHINASAT", "ZHONGXING", "APSTAR", "SINOSAT", "TIANTONG", "TIANLIAN", "SHIJIAN"});
}

inline bool isRussianGeoName(std::string_view upper) {
    return containsAny(upper,
                       {"GORIZONT", "RADUGA", "LUCH", "EKSPRESS", "ELEKTRO", "YAMAL", "GARPUN", "POTOK", "MERIDIAN"});
}

inline bool isGpsName(std::string_view upper) { return containsAny(upper, {"GPS", "NAVSTAR"}); }

inline bool isWeatherName(std::string_view upper) {
    return containsAny(upper, {"NOAA", "GOES", "METEOSAT", "METEOR", "FENGYUN", "HIMAWARI"});
}

} // namespace zelto::namerules
