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

// Vertex input is pulled, not described: there are no vertex attributes.
// A buffer set with setVertexBuffer(buffer, offset, n) is the vertex stage's
// shader storage block at binding n (std430), starting at `offset`. The
// vertex function reads its own record from it:
// - per vertex: record gl_VertexID (for indexed draws, the index fetched
//   from the index buffer); per instance: record gl_InstanceID;
// - the record stride and the attribute offsets are the buffer's byte layout
//   (tightly packed interleaved floats are read as `float data[]` at
//   gl_VertexID * floatsPerVertex + attributeOffset / 4; records whose
//   three-component vectors take 16 bytes are read as structs of vec4).
// Bytes set with setVertexBytes(..., n) are the uniform block at binding n;
// the fragment stage's blocks, buffers and bytes sit at n + 8
// (fragmentBindingBase), its textures and samplers at unit n.
// Point primitives take their size from gl_PointSize.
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
    // wrong stage, compileFailed / linkFailed with the info log. The device
    // must not be null.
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
    // Throws Error as a render pipeline state does.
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
