#pragma once

#include "Gpu/Library.hpp"
#include "Gpu/Texture.hpp"

#include <memory>
#include <optional>

namespace platform::gpu {

class Device;

enum class BlendFactor { zero, one, sourceAlpha, oneMinusSourceAlpha, sourceColor, oneMinusSourceColor, destinationAlpha, oneMinusDestinationAlpha };
enum class BlendOperation { add, subtract, reverseSubtract, min, max };

struct ColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::bgra8Unorm;
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = BlendFactor::one;
    BlendFactor destinationRGBBlendFactor = BlendFactor::zero;
    BlendOperation rgbBlendOperation = BlendOperation::add;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::one;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::zero;
    BlendOperation alphaBlendOperation = BlendOperation::add;
};

struct RenderPipelineDescriptor {
    std::optional<Function> vertexFunction;
    std::optional<Function> fragmentFunction;
    ColorAttachmentDescriptor colorAttachment;
    PixelFormat depthAttachmentPixelFormat = PixelFormat::depth32Float;
    std::string label;
};

// A linked vertex + fragment program with its blend settings.
class RenderPipelineState {
public:
    // Throws Error: functionNotFound when a function is missing or has the
    // wrong stage, compileFailed / linkFailed with the info log.
    static std::shared_ptr<RenderPipelineState> make(const std::shared_ptr<Device>& device,
                                                     const RenderPipelineDescriptor& descriptor);
    ~RenderPipelineState();
    RenderPipelineState(const RenderPipelineState&) = delete;
    RenderPipelineState& operator=(const RenderPipelineState&) = delete;

    unsigned program() const { return program_; }
    const ColorAttachmentDescriptor& colorAttachment() const { return color_; }

private:
    RenderPipelineState() = default;
    std::shared_ptr<Device> device_;
    unsigned program_ = 0;
    ColorAttachmentDescriptor color_;
};

// A linked compute program.
class ComputePipelineState {
public:
    static std::shared_ptr<ComputePipelineState> make(const std::shared_ptr<Device>& device, const Function& function);
    ~ComputePipelineState();
    ComputePipelineState(const ComputePipelineState&) = delete;
    ComputePipelineState& operator=(const ComputePipelineState&) = delete;

    unsigned program() const { return program_; }
    // Threads in one group, as the kernel declares its group size.
    int maxTotalThreadsPerThreadgroup() const { return threadsPerGroup_; }

private:
    ComputePipelineState() = default;
    std::shared_ptr<Device> device_;
    unsigned program_ = 0;
    int threadsPerGroup_ = 1;
};

} // namespace platform::gpu
