#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelto {

// A string literal usable as a template argument.
template <std::size_t N>
struct ErrorText {
    constexpr ErrorText(const char (&text)[N]) { std::copy_n(text, N, value); }
    constexpr std::string_view view() const { return {value, N - 1}; }
    char value[N];
};

enum class StageErrorCase { resourceCreationFailed, functionNotFound };

// The error of one render stage: its type's name, its one case, and the text
// that case carries (the failed resource, or the missing function). The
// description reads "Type.case(text)", which is what the renderer's
// "pipeline creation failed" line shows; a stage that words its failure
// whole gives that wording as `Wording`, followed by the text.
template <ErrorText Type, StageErrorCase Case = StageErrorCase::resourceCreationFailed, ErrorText Wording = "">
class StageError : public std::runtime_error {
public:
    static StageError resourceCreationFailed(const std::string& resource)
        requires(Case == StageErrorCase::resourceCreationFailed)
    {
        return StageError("resourceCreationFailed", resource);
    }
    static StageError functionNotFound(const std::string& name)
        requires(Case == StageErrorCase::functionNotFound)
    {
        return StageError("functionNotFound", name);
    }

    // The text the case carries.
    const std::string& resource() const { return resource_; }

private:
    StageError(std::string_view caseName, const std::string& text)
        : std::runtime_error(describe(caseName, text)), resource_(text) {}

    static std::string describe(std::string_view caseName, const std::string& text) {
        if (!Wording.view().empty()) return std::string(Wording.view()) + text;
        return std::string(Type.view()) + "." + std::string(caseName) + "(" + text + ")";
    }

    std::string resource_;
};

// "extrapolate_satellites"
using ExtrapolatorError = StageError<"ExtrapolatorError", StageErrorCase::functionNotFound>;
// "depth stencil state"
using SatellitePipelineError = StageError<"SatellitePipelineError">;
using OrbitTrackPipelineError = StageError<"OrbitTrackPipelineError">;
// "LocationMarkerPipeline: failed to create depth stencil state"
using LocationMarkerPipelineError = StageError<"LocationMarkerPipelineError", StageErrorCase::resourceCreationFailed,
                                               "LocationMarkerPipeline: failed to create ">;
// "depth stencil state", "earth texture", "texture sampler", "vertex buffer"
// or "index buffer"
using EarthPipelineError = StageError<"EarthPipelineError">;
// "depth stencil state", "vertex buffer" or "index buffer"
using AtmospherePipelineError = StageError<"AtmospherePipelineError">;
using SunPipelineError = StageError<"SunPipelineError">;
using MoonPipelineError = StageError<"MoonPipelineError">;
using ModelPipelineError = StageError<"ModelPipelineError">;
// "depth stencil state", "vertex buffer", "star catalog too small" or
// "star catalog truncated"
using StarFieldPipelineError = StageError<"StarFieldPipelineError">;
// "depth stencil" or "sampler"
using TilePipelineError = StageError<"TilePipelineError">;

} // namespace zelto
