#pragma once

#include "Gpu/Texture.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::gpu {

class Buffer;
class ComputePipelineState;
class Device;
class RenderPipelineState;

// Binding indices per stage, as the shaders declare them: uniform blocks
// and storage blocks of the vertex and compute stages use the index as is,
// the fragment stage adds fragmentBindingBase (so vertex index 0 and
// fragment index 0 can hold different data in one draw). Fragment textures
// and samplers use the index as the texture unit.
inline constexpr unsigned fragmentBindingBase = 8;

enum class LoadAction { dontCare, load, clear };

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

struct RenderPassDescriptor {
    std::shared_ptr<RenderTarget> target;
    LoadAction colorLoadAction = LoadAction::clear;
    ClearColor clearColor;
    LoadAction depthLoadAction = LoadAction::clear;
    double clearDepth = 1.0;
};

enum class PrimitiveType { point, line, lineStrip, triangle, triangleStrip };
enum class CullMode { none, front, back };
enum class Winding { clockwise, counterClockwise };

// Records the draws of one render pass. It starts from default state: no
// culling, clockwise front faces, depth compare "always" without writes, no
// depth bias, no pipeline.
class RenderCommandEncoder {
public:
    RenderCommandEncoder(std::shared_ptr<Device> device, const RenderPassDescriptor& pass);
    ~RenderCommandEncoder();
    RenderCommandEncoder(const RenderCommandEncoder&) = delete;
    RenderCommandEncoder& operator=(const RenderCommandEncoder&) = delete;

    void setRenderPipelineState(const RenderPipelineState& state);
    // Null restores the default (compare always, no depth writes).
    void setDepthStencilState(const DepthStencilState* state);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);
    void setDepthBias(float bias, float slopeScale, float clamp);

    // Inline bytes: a fresh slice of the device's uniform ring each call.
    void setVertexBytes(const void* data, std::size_t bytes, unsigned index);
    void setFragmentBytes(const void* data, std::size_t bytes, unsigned index);
    // The buffer from `offset` (inside it) to its end; null unbinds.
    void setVertexBuffer(const Buffer* buffer, std::size_t offset, unsigned index);
    void setFragmentBuffer(const Buffer* buffer, std::size_t offset, unsigned index);
    void setFragmentTexture(const Texture* texture, unsigned index);
    void setFragmentSamplerState(const Sampler* sampler, unsigned index);

    void drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount,
                        std::size_t instanceCount = 1);
    // 32-bit indices from indexBuffer, starting at byte offset indexOffset;
    // they must lie inside the buffer.
    void drawIndexedPrimitives(PrimitiveType type, std::size_t indexCount, const Buffer& indexBuffer,
                               std::size_t indexOffset, std::size_t instanceCount = 1);

    void endEncoding();

    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::shared_ptr<Device> device_;
    int width_ = 0;
    int height_ = 0;
    bool ended_ = false;
};

// Records one compute pass. Ending it orders its writes before every later
// draw, dispatch and buffer read.
class ComputeCommandEncoder {
public:
    explicit ComputeCommandEncoder(std::shared_ptr<Device> device);
    ~ComputeCommandEncoder();
    ComputeCommandEncoder(const ComputeCommandEncoder&) = delete;
    ComputeCommandEncoder& operator=(const ComputeCommandEncoder&) = delete;

    void setComputePipelineState(const ComputePipelineState& state);
    // As RenderCommandEncoder::setVertexBuffer.
    void setBuffer(const Buffer* buffer, std::size_t offset, unsigned index);
    void setBytes(const void* data, std::size_t bytes, unsigned index);
    // Dispatches `groups` thread groups of the kernel's declared size.
    void dispatchThreadgroups(std::size_t groups);
    void endEncoding();

private:
    std::shared_ptr<Device> device_;
    bool ended_ = false;
};

class Drawable;

// One frame's commands. OpenGL runs them as they are recorded; commit sends
// them to the GPU without waiting.
class CommandBuffer {
public:
    explicit CommandBuffer(std::shared_ptr<Device> device) : device_(std::move(device)) {}

    std::unique_ptr<RenderCommandEncoder> makeRenderCommandEncoder(const RenderPassDescriptor& pass);
    std::unique_ptr<ComputeCommandEncoder> makeComputeCommandEncoder();
    void present(Drawable& drawable);
    void commit();
    void waitUntilCompleted();

private:
    std::shared_ptr<Device> device_;
};

class CommandQueue {
public:
    static std::shared_ptr<CommandQueue> make(const std::shared_ptr<Device>& device);
    std::shared_ptr<CommandBuffer> makeCommandBuffer();

private:
    explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    std::shared_ptr<Device> device_;
};

} // namespace platform::gpu
