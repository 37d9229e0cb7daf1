/*
 * Resolves a Font to a FreeType face through fontconfig, keeps one face per family, weight and
 * 26.6 size, and renders each glyph's coverage on first request and keeps it. Callers reach a face
 * only through withFaceImpl, which takes the cache's mutex, looks the face up or loads it, and
 * runs the callback while still holding the lock. Faces and their glyph maps are freed only when
 * the cache is destroyed at exit, so glyph references stay valid between calls. decodeUtf8 turns
 * text into the codepoints used for those glyph lookups.
 */
#include "FontCache.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace platform::text::detail {

namespace {

const char* familyName(Font::Family family) {
    return family == Font::Family::monospaced ? "DejaVu Sans Mono" : "DejaVu Sans";
}

int fontconfigWeight(Font::Weight weight) {
    switch (weight) {
    case Font::Weight::regular: return FC_WEIGHT_REGULAR;
    case Font::Weight::medium: return FC_WEIGHT_MEDIUM;
    case Font::Weight::semibold: return FC_WEIGHT_SEMIBOLD;
    case Font::Weight::bold: return FC_WEIGHT_BOLD;
    }
    // Reached only for a value outside the four enumerators, since the switch returns for each of
    // them.
    return FC_WEIGHT_REGULAR;
}

// The font file and the index of the face within it, which picks one face when the file is a
// collection.
struct FaceFile {
    std::string path;
    int index = 0;
};

// Asks fontconfig for the face closest to the family and weight.
bool locate(Font::Family family, Font::Weight weight, FaceFile& out) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName(family)));
    FcPatternAddInteger(pattern, FC_WEIGHT, fontconfigWeight(weight));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Scalable faces only, so FT_Set_Char_Size can later produce any requested size.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Configuration and default substitution must run before FcFontMatch, because matching expects
    // a fully substituted pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* file = nullptr;
    bool found = false;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        // The string belongs to match, so it is copied before match is destroyed below.
        out.path = reinterpret_cast<const char*>(file);
        int index = 0;
        // A missing index means the file holds a single face, at index 0.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        out.index = index;
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

class FreeTypeFace final : public SizedFace {
public:
    // Takes ownership of a face already sized; metrics are 26.6 fixed point, and adding 63 before
    // the shift rounds up, e.g. an ascender of 787 (12.3 px) becomes 13.
    FreeTypeFace(FT_Face face) : face_(face) {
        const FT_Size_Metrics& m = face_->size->metrics;
        metrics_.ascender = static_cast<int>((m.ascender + 63) >> 6);
        metrics_.lineHeight = static_cast<int>((m.height + 63) >> 6);
        // Keeps the line height positive even for a face that reports no height.
        if (metrics_.lineHeight <= 0) metrics_.lineHeight = 1;
    }
    ~FreeTypeFace() override { FT_Done_Face(face_); }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    Metrics metrics() const override { return metrics_; }

    const Glyph& glyph(char32_t codepoint) override {
        auto found = glyphs_.find(codepoint);
        if (found != glyphs_.end()) return found->second;
        // The entry is inserted before loading, so a glyph that fails to load or has no grey
        // bitmap stays cached as an empty glyph and is not retried; unordered_map keeps element
        // references stable across later insertions.
        Glyph& g = glyphs_[codepoint];
        const FT_UInt index = FT_Get_Char_Index(face_, codepoint);
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return g;
        const FT_GlyphSlot slot = face_->glyph;
        // Rounds the 26.6 advance to the nearest pixel: adding 32 is half a pixel, so 704 (11.0)
        // and 735 (11.48) both give 11.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        const FT_Bitmap& bitmap = slot->bitmap;
        // Only 8-bit grey bitmaps are copied; other glyphs keep their advance but have no
        // coverage.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) return g;
        g.width = static_cast<int>(bitmap.width);
        g.rows = static_cast<int>(bitmap.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.coverage.resize(static_cast<std::size_t>(g.width) * g.rows);
        for (int row = 0; row < g.rows; ++row) {
            // The pitch can differ from the width, so rows are copied one at a time into a tightly
            // packed buffer.
            const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            std::memcpy(g.coverage.data() + static_cast<std::size_t>(row) * g.width, src, g.width);
        }
        return g;
    }

private:
    FT_Face face_;
    Metrics metrics_;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

class Cache {
public:
    // Faces go before the library, since FT_Done_FreeType releases every face it created and the
    // FreeTypeFace destructors would then call FT_Done_Face on freed faces.
    ~Cache() {
        faces_.clear();
        if (library_ != nullptr) FT_Done_FreeType(library_);
    }

    // Guards faces_ and library_; withFaceImpl holds it for each lookup and use.
    std::mutex mutex;

    SizedFace* face(const Font& font) {
        // Zero, negative, NaN, infinite and sizes above 4096 points are rejected before anything
        // is cached.
        if (!(font.size > 0) || !std::isfinite(font.size) || font.size > 4096) return nullptr;
        // Example: 13 points is 832 in 26.6; sizes that round to the same value, such as 13 and
        // 13.001, share one face.
        const long size26 = std::lround(static_cast<double>(font.size) * 64.0);
        const auto key = std::make_tuple(static_cast<int>(font.family), static_cast<int>(font.weight), size26);
        auto found = faces_.find(key);
        if (found != faces_.end()) return found->second.get();
        // The empty slot is inserted before loading, so if any step below fails the key keeps a
        // null face and later calls return nullptr at once without retrying.
        std::unique_ptr<SizedFace>& slot = faces_[key];
        if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return nullptr;
        }
        FaceFile file;
        if (!locate(font.family, font.weight, file)) return nullptr;
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) return nullptr;
        // At 72 dpi one point is one pixel, matching the rule that sizes are pixels at scale 1.
        if (FT_Set_Char_Size(face, 0, size26, 72, 72) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        slot = std::make_unique<FreeTypeFace>(face);
        return slot.get();
    }

private:
    FT_Library library_ = nullptr;
    std::map<std::tuple<int, int, long>, std::unique_ptr<SizedFace>> faces_;
};

// A function-local static is initialised once on first use, even across threads, and destroyed at
// process exit.
Cache& cache() {
    static Cache instance;
    return instance;
}

} // namespace

// The lock is held while call runs, so the callback must not call withFace again: std::mutex is
// not recursive.
bool withFaceImpl(const Font& font, void (*call)(SizedFace&, void*), void* context) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    SizedFace* face = c.face(font);
    if (face == nullptr) return false;
    call(*face, context);
    return true;
}

std::u32string decodeUtf8(const std::string& utf8) {
    std::u32string out;
    // Each byte yields at most one codepoint, so the input size bounds the output.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // minimum rejects overlong forms, e.g. a two-byte sequence whose value is below 0x80.
            extra = 1, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= static_cast<std::size_t>(extra); ++j) {
            // Stops at the end of input or at the first byte that is not a continuation byte
            // (10xxxxxx).
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) break;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        // Truncated sequences, overlong forms, values above U+10FFFF and UTF-16 surrogates each
        // become one U+FFFD; the byte that broke a sequence is not consumed, so lead E2 followed
        // by 'A' gives U+FFFD then 'A'.
        if (j <= static_cast<std::size_t>(extra) || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i += j; // skip the lead and the continuation bytes that were read
            continue;
        }
        out.push_back(cp);
        i += j;
    }
    return out;
}

} // namespace platform::text::detail

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig loses a block while it parses its configuration files, once per
// process; the leak checker would otherwise fail every program that draws text.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    // One rule per line; this one matches leaks whose stack passes through the fontconfig shared
    // library.
    return "leak:libfontconfig.so\n";
}
#endif
