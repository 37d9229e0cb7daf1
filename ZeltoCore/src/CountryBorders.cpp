/*
 * Loads country outlines from the bundled GeoJSON and turns them into polylines on the drawn
 * globe. A streaming Reader keeps a stack of contexts and follows only root "features", each
 * feature object and its "geometry" object; of that geometry it records the "type" string and
 * flattens "coordinates" into a list of Tokens. When a feature object closes, appendGeometry walks
 * those tokens with readPolygon and skipValue and hands the first ring of each polygon to
 * appendRing, which projects every position through vertex. parse returns nothing at all when the
 * parse fails or no features array was ever closed.
 */
#include "ZeltoCore/CountryBorders.hpp"
#include "Bundle/ReadFile.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include "Bundle/Bundle.hpp"
#include "Log/Log.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace zelto::CountryBorders {

namespace {

// The file is read with a streaming parser that keeps only each feature's
// geometry: building the whole document (71 attributes per country) would
// double the load time of a task that runs at every start.

// The coordinates value of one geometry, flattened.
enum class Tok : uint8_t { open, close, number, other };
// value is meaningful only when kind is number; opens and closes mark array bounds in the order
// the parser saw them.
struct Token {
    Tok kind;
    double value;
};

// One value starting at i (a scalar or a whole array); returns the index after it.
size_t skipValue(const std::vector<Token>& t, size_t i) {
    // Example: tokens [open, number, number, close] from i = 0 give 4, a lone number gives i + 1;
    // a close is met for every open because the reader appends one when each coordinates array
    // ends.
    if (t[i].kind != Tok::open) return i + 1;
    int depth = 0;
    do {
        if (t[i].kind == Tok::open) ++depth;
        else if (t[i].kind == Tok::close) --depth;
        ++i;
    } while (depth > 0);
    return i;
}

// An array of rings, each an array of positions, each an array: checks the
// shape and notes where the first ring starts. False when the shape is wrong.
bool readPolygon(const std::vector<Token>& t, size_t& i, std::optional<size_t>& firstRing) {
    // Example: [[[0,0],[1,0],[1,1],[0,0]], [...]] sets firstRing to index 1, the outer ring; later
    // rings (holes) are only shape-checked and never drawn. i ends just past the polygon's closing
    // token.
    if (t[i].kind != Tok::open) return false;
    ++i;
    while (t[i].kind != Tok::close) {
        if (t[i].kind != Tok::open) return false;
        if (!firstRing) firstRing = i;
        ++i;
        while (t[i].kind != Tok::close) {
            // Each position must be an array here; whether it holds numbers is checked in
            // appendRing.
            if (t[i].kind != Tok::open) return false;
            i = skipValue(t, i);
        }
        ++i;
    }
    ++i;
    return true;
}

BorderPoint vertex(double longitude, double latitude, const Color& color) {
    // Degrees to radians, then a point on a globe scaled 1.002 at the equator and 0.9986404 along
    // the pole; longitude 0 at the equator gives (1.002, 0, 0) and longitude 90 gives (about 0, 0,
    // -1.002).
    constexpr float pi = 3.1415925f; // as the drawn globe's mesh uses
    const float lat = static_cast<float>(latitude) * pi / 180.0f;
    const float lon = static_cast<float>(longitude) * pi / 180.0f;
    const float cl = std::cos(lat);
    BorderPoint p;
    p.position = Float3(1.002f * cl * std::cos(lon), 0.9986404f * std::sin(lat), -1.002f * cl * std::sin(lon));
    p.progress = 1.0f;
    p.color = color;
    return p;
}

// The ring whose array opens at t[i] as a polyline, if it makes one.
void appendRing(const std::vector<Token>& t, size_t i, const Color& color, std::vector<Polyline>& out) {
    size_t positions = 0;
    // Counting first lets rings of fewer than three positions be skipped before any conversion.
    for (size_t j = i + 1; t[j].kind != Tok::close; j = skipValue(t, j)) ++positions;
    if (positions < 3) return;
    Polyline line;
    line.reserve(positions);
    for (size_t j = i + 1; t[j].kind != Tok::close;) {
        const size_t end = skipValue(t, j);
        // Position [longitude, latitude, ...]: the first two entries must be numbers.
        size_t k = j + 1;
        std::optional<double> entry[2];
        // Entries after the second (such as altitude) are never looked at; a missing or
        // non-numeric first or second entry drops just that position.
        for (int n = 0; n < 2 && t[k].kind != Tok::close; ++n) {
            if (t[k].kind == Tok::number) entry[n] = t[k].value;
            k = skipValue(t, k);
        }
        if (entry[0] && entry[1] && std::isfinite(*entry[0]) && std::isfinite(*entry[1]))
            line.push_back(vertex(*entry[0], *entry[1], color));
        j = end;
    }
    // A ring of four positions with one bad latitude still yields three vertices; a ring left with
    // fewer than two is dropped.
    if (line.size() >= 2) out.push_back(std::move(line));
}

void appendGeometry(std::string_view type, const std::vector<Token>& t, const Color& color,
                    std::vector<Polyline>& out) {
    std::vector<size_t> rings;
    size_t i = 0;
    if (type == "Polygon") {
        std::optional<size_t> first;
        if (!readPolygon(t, i, first)) return;
        if (first) rings.push_back(*first);
    } else if (type == "MultiPolygon") {
        // A MultiPolygon whose later polygon has the wrong shape returns here before any ring is
        // appended, so its earlier polygons are dropped too; any other geometry type is ignored.
        if (t[i].kind != Tok::open) return;
        ++i;
        while (t[i].kind != Tok::close) {
            std::optional<size_t> first;
            if (!readPolygon(t, i, first)) return;
            if (first) rings.push_back(*first);
        }
    } else {
        return;
    }
    for (size_t ring : rings) appendRing(t, ring, color, out);
}

// Streaming handler: follows root -> "features" -> feature -> "geometry" and
// ignores everything else. Returning false stops the parse as a failure.
class Reader {
public:
    Reader(Color color, std::vector<Polyline>& out) : color_(color), out_(out) {}

    bool sawFeatures() const { return sawFeatures_; }

    // Scalars that are not coordinate numbers go through scalar(), which decides whether their
    // position breaks the expected shape.
    bool null() { return scalar(Tok::other); }
    bool boolean(bool) { return scalar(Tok::other); }
    bool number_integer(int64_t v) { return number(static_cast<double>(v)); }
    bool number_unsigned(uint64_t v) { return number(static_cast<double>(v)); }
    bool number_float(double v, const std::string&) { return number(v); }
    bool binary(nlohmann::json::binary_t&) { return scalar(Tok::other); }
    // Only a string under geometry "type" is kept; a later "type" key replaces it, and a
    // non-string "type" clears hasType_.
    bool string(std::string& s) {
        if (top() == Ctx::geometry && key_ == Key::type) {
            type_ = std::move(s);
            hasType_ = true;
            return true;
        }
        return scalar(Tok::other);
    }

    bool key(std::string& k) {
        // Keys are classified only at the three levels the reader follows; key_ is overwritten by
        // the next key at any depth.
        switch (top()) {
        case Ctx::root:
            key_ = k == "features" ? Key::features : Key::other;
            break;
        case Ctx::feature:
            key_ = k == "geometry" ? Key::geometry : Key::other;
            break;
        case Ctx::geometry:
            key_ = k == "type" ? Key::type : k == "coordinates" ? Key::coordinates : Key::other;
            break;
        default:
            key_ = Key::other;
        }
        return true;
    }

    bool start_object(std::size_t) {
        switch (top()) {
        case Ctx::none:
            return push(Ctx::root);
        case Ctx::features:
            // A new feature forgets the previous feature's geometry state.
            geometryState_ = Geometry::absent;
            return push(Ctx::feature);
        case Ctx::root:
            if (key_ == Key::features) return false; // "features" must be an array
            return push(Ctx::ignore);
        case Ctx::feature:
            if (key_ == Key::geometry) {
                geometryState_ = Geometry::object;
                // A repeated "geometry" key starts over, so the last geometry object wins.
                hasType_ = false;
                hasCoordinates_ = false;
                return push(Ctx::geometry);
            }
            return push(Ctx::ignore);
        case Ctx::geometry:
            if (key_ == Key::type) hasType_ = false;
            // An object as coordinates still counts as present, with a single other token that
            // readPolygon then rejects.
            if (key_ == Key::coordinates) startCoordinates(Tok::other);
            return push(Ctx::ignore);
        case Ctx::coordinates:
            // An object inside coordinates becomes one other token; its contents fall under ignore
            // and add nothing.
            tokens_.push_back({Tok::other, 0});
            return push(Ctx::ignore);
        default:
            return push(Ctx::ignore);
        }
    }

    bool end_object() {
        const Ctx closing = top();
        stack_.pop_back();
        // Tokens are complete only once the whole feature has closed, since keys may come in any
        // order.
        if (closing == Ctx::feature) finishFeature();
        return true;
    }

    bool start_array(std::size_t) {
        switch (top()) {
        case Ctx::none:
            return false; // the root must be an object
        case Ctx::root:
            if (key_ == Key::features) {
                // Polylines already collected from an earlier "features" array are discarded here.
                out_.clear(); // a repeated key replaces the earlier value
                sawFeatures_ = false;
                return push(Ctx::features);
            }
            return push(Ctx::ignore);
        case Ctx::features:
            return false; // every feature must be an object
        case Ctx::feature:
            // An array as geometry marks it invalid, so finishFeature skips the feature.
            if (key_ == Key::geometry) geometryState_ = Geometry::invalid;
            return push(Ctx::ignore);
        case Ctx::geometry:
            if (key_ == Key::coordinates) {
                startCoordinates(Tok::open);
                return push(Ctx::coordinates);
            }
            if (key_ == Key::type) hasType_ = false;
            return push(Ctx::ignore);
        case Ctx::coordinates:
            tokens_.push_back({Tok::open, 0});
            return push(Ctx::coordinates);
        default:
            return push(Ctx::ignore);
        }
    }

    bool end_array() {
        const Ctx closing = top();
        stack_.pop_back();
        // The close token balances the open pushed in start_array, which skipValue relies on.
        if (closing == Ctx::coordinates) tokens_.push_back({Tok::close, 0});
        // Only a features array that closed counts; parse treats the rest as failure.
        if (closing == Ctx::features) sawFeatures_ = true;
        return true;
    }

    // Any syntax error stops the parse with failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Ctx : uint8_t { none, root, features, feature, geometry, coordinates, ignore };
    enum class Key : uint8_t { other, features, geometry, type, coordinates };
    enum class Geometry : uint8_t { absent, invalid, object };

    Ctx top() const { return stack_.empty() ? Ctx::none : stack_.back(); }
    bool push(Ctx c) {
        stack_.push_back(c);
        return true;
    }

    void startCoordinates(Tok first) {
        // Clearing drops tokens from a previous feature or an earlier "coordinates" key, so the
        // last one wins.
        tokens_.clear();
        tokens_.push_back({first, 0});
        hasCoordinates_ = true;
    }

    bool number(double v) {
        if (top() == Ctx::coordinates) {
            tokens_.push_back({Tok::number, v});
            return true;
        }
        return scalar(Tok::number);
    }

    // A scalar in the place of a container we care about.
    bool scalar(Tok kind) {
        // A scalar where the root, the features array or one of its elements is expected fails the
        // whole parse.
        switch (top()) {
        case Ctx::none:
        case Ctx::features:
            return false;
        case Ctx::root:
            return key_ != Key::features;
        case Ctx::feature:
            // A scalar geometry marks the feature invalid instead of failing the parse.
            if (key_ == Key::geometry) geometryState_ = Geometry::invalid;
            return true;
        case Ctx::geometry:
            if (key_ == Key::type) hasType_ = false;
            // A scalar coordinates value becomes one token that readPolygon rejects.
            if (key_ == Key::coordinates) startCoordinates(kind);
            return true;
        case Ctx::coordinates:
            tokens_.push_back({kind, 0});
            return true;
        default:
            return true;
        }
    }

    void finishFeature() {
        // Converts only when geometry was an object carrying both a type string and coordinates,
        // then resets for the next feature.
        if (geometryState_ == Geometry::object && hasType_ && hasCoordinates_)
            appendGeometry(type_, tokens_, color_, out_);
        geometryState_ = Geometry::absent;
    }

    Color color_;
    std::vector<Polyline>& out_;
    std::vector<Ctx> stack_;
    Key key_ = Key::other;
    Geometry geometryState_ = Geometry::absent;
    bool hasType_ = false, hasCoordinates_ = false, sawFeatures_ = false;
    std::string type_;
    std::vector<Token> tokens_;
};

} // namespace

std::vector<Polyline> parse(std::string_view geojson, Color color) {
    std::vector<Polyline> result;
    Reader reader(color, result);
    const bool ok = nlohmann::json::sax_parse(geojson.begin(), geojson.end(), &reader);
    // On failure even polylines already appended are thrown away, so callers see either the full
    // set or none.
    if (!ok || !reader.sawFeatures()) {
        platform::log::out("CountryBorders: failed to parse GeoJSON");
        return {};
    }
    return result;
}

std::vector<Polyline> load() {
    // A missing resource or an unreadable file logs and yields no borders; every outline takes the
    // shared classification's border colour.
    auto path = platform::Bundle::forModule("ZeltoCore").url("ne_50m_admin_0", "geojson");
    if (!path) {
        platform::log::out("CountryBorders: ne_50m_admin_0.geojson not found in bundle");
        return {};
    }
    auto bytes = platform::readFile(*path);
    if (!bytes) {
        platform::log::out("CountryBorders: failed to read GeoJSON data");
        return {};
    }
    return parse(*bytes, SatelliteClassification::shared().borderColor);
}

} // namespace zelto::CountryBorders
