#pragma once

#include <stdexcept>
#include <string>

namespace zelto {

// Errors of the render stages. Each names the resource that failed.
class ExtrapolatorError : public std::runtime_error {
public:
    static ExtrapolatorError functionNotFound(const std::string& name) {
        return ExtrapolatorError("ExtrapolatorError.functionNotFound(" + name + ")", name);
    }
    const std::string& resource() const { return resource_; }

private:
    ExtrapolatorError(const std::string& text, std::string resource)
        : std::runtime_error(text), resource_(std::move(resource)) {}
    std::string resource_;
};

// The single case resourceCreationFailed, carrying the resource's name.
template <typename Tag>
class ResourceCreationError : public std::runtime_error {
public:
    static ResourceCreationError resourceCreationFailed(const std::string& resource) {
        return ResourceCreationError(std::string(Tag::name) + ".resourceCreationFailed(" + resource + ")", resource);
    }
    const std::string& resource() const { return resource_; }

private:
    ResourceCreationError(const std::string& text, std::string resource)
        : std::runtime_error(text), resource_(std::move(resource)) {}
    std::string resource_;
};

struct SatellitePipelineErrorTag {
    static constexpr const char* name = "SatellitePipelineError";
};
struct OrbitTrackPipelineErrorTag {
    static constexpr const char* name = "OrbitTrackPipelineError";
};
using SatellitePipelineError = ResourceCreationError<SatellitePipelineErrorTag>;
using OrbitTrackPipelineError = ResourceCreationError<OrbitTrackPipelineErrorTag>;

// The location marker's own failure ("LocationMarkerPipeline: failed to
// create depth stencil state").
class LocationMarkerPipelineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zelto
