/*
 * Turns render and compute encoder calls straight into OpenGL 4.5 calls on the device's context,
 * so nothing is recorded: each set or draw call changes GL state or issues work the moment it is
 * made. A CommandBuffer only hands out encoders that share its Device, flushes on commit and waits
 * for the whole context on waitUntilCompleted. A RenderCommandEncoder's constructor makes the
 * context current, binds and clears the target and resets the pass state that the setters then
 * change. A ComputeCommandEncoder binds storage and uniforms the same way and ends with a memory
 * barrier. Every encoder call checks that it runs on the thread that owns the device, and an
 * encoder ends itself when destroyed.
 */
#include "Gpu/CommandBuffer.hpp"

#include "Gpu/Buffer.hpp"
#include "Gpu/Device.hpp"
#include "Gpu/Pipeline.hpp"
#include "Gpu/SurfaceView.hpp"
#include "GL.hpp"
#include "Log/Precondition.hpp"

namespace platform::gpu {

namespace {

// Maps the API's compare function onto the GL enum; a value outside the switch falls back to
// GL_ALWAYS.
GLenum compare(CompareFunction function) {
    switch (function) {
    case CompareFunction::never: return GL_NEVER;
    case CompareFunction::less: return GL_LESS;
    case CompareFunction::equal: return GL_EQUAL;
    case CompareFunction::lessEqual: return GL_LEQUAL;
    case CompareFunction::greater: return GL_GREATER;
    case CompareFunction::notEqual: return GL_NOTEQUAL;
    case CompareFunction::greaterEqual: return GL_GEQUAL;
    case CompareFunction::always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

// Same mapping for blend factors, falling back to GL_ONE for an unlisted value.
GLenum factor(BlendFactor f) {
    switch (f) {
    case BlendFactor::zero: return GL_ZERO;
    case BlendFactor::one: return GL_ONE;
    case BlendFactor::sourceAlpha: return GL_SRC_ALPHA;
    case BlendFactor::oneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::sourceColor: return GL_SRC_COLOR;
    case BlendFactor::oneMinusSourceColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::destinationAlpha: return GL_DST_ALPHA;
    case BlendFactor::oneMinusDestinationAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

// Blend operations; an unlisted value adds.
GLenum operation(BlendOperation op) {
    switch (op) {
    case BlendOperation::add: return GL_FUNC_ADD;
    case BlendOperation::subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::reverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::min: return GL_MIN;
    case BlendOperation::max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Primitive types; an unlisted value draws triangles.
GLenum primitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::point: return GL_POINTS;
    case PrimitiveType::line: return GL_LINES;
    case PrimitiveType::lineStrip: return GL_LINE_STRIP;
    case PrimitiveType::triangle: return GL_TRIANGLES;
    case PrimitiveType::triangleStrip: return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// Binds the buffer from `offset` to its end as storage block `index`, or
// unbinds the block for no buffer.
void bindStorage(const Buffer* buffer, std::size_t offset, unsigned index, const char* call) {
    // A null buffer clears the binding point so the shader no longer sees the block that was bound
    // there before.
    if (buffer == nullptr) {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, index, 0);
        return;
    }
    // offset must lie strictly inside the buffer, so a zero-length buffer can never be bound; for
    // a 256-byte buffer at offset 64 the bound range is the remaining 192 bytes.
    platform::precondition(offset < buffer->length(), call, "offset past the end of the buffer");
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, index, buffer->name(), static_cast<GLintptr>(offset),
                      static_cast<GLsizeiptr>(buffer->length() - offset));
}

void applyDepth(const DepthStencilDescriptor& d) {
    // Every call switches depth testing on, so no pass here runs with the depth test disabled;
    // only the compare function and the write mask vary.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(compare(d.depthCompareFunction));
    glDepthMask(d.depthWriteEnabled ? GL_TRUE : GL_FALSE);
}

} // namespace

RenderCommandEncoder::RenderCommandEncoder(std::shared_ptr<Device> device, const RenderPassDescriptor& pass)
    : device_(std::move(device)) {
    // GL state lives on the context and survives the previous encoder, so the constructor makes
    // the context current and then sets every piece of pass state the setters touch rather than
    // inheriting it.
    device_->makeCurrent("RenderCommandEncoder::RenderCommandEncoder");
    // Without a target, framebuffer 0 is bound with a zero viewport; makeRenderCommandEncoder
    // never gets here without one.
    width_ = pass.target ? pass.target->width() : 0;
    height_ = pass.target ? pass.target->height() : 0;
    glBindFramebuffer(GL_FRAMEBUFFER, pass.target ? pass.target->framebuffer() : 0);
    glViewport(0, 0, width_, height_);
    // Clears honour the scissor test and the write masks, so these are reset before clearing to
    // let the clear reach every pixel, colour channel and depth value.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    // Only colour attachment 0 is cleared, and only for the clear load action; any other action
    // leaves its contents as they are.
    if (pass.colorLoadAction == LoadAction::clear) {
        const float color[4] = {static_cast<float>(pass.clearColor.red), static_cast<float>(pass.clearColor.green),
                                static_cast<float>(pass.clearColor.blue), static_cast<float>(pass.clearColor.alpha)};
        glClearBufferfv(GL_COLOR, 0, color);
    }
    if (pass.depthLoadAction == LoadAction::clear) {
        const float depth = static_cast<float>(pass.clearDepth);
        // clearDepth is narrowed to float for glClearBufferfv.
        glClearBufferfv(GL_DEPTH, 0, &depth);
    }
    // Default state of a fresh pass.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    // A default descriptor gives each pass the same starting depth compare and write mask until
    // setDepthStencilState replaces them.
    applyDepth(DepthStencilDescriptor{});
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, 0);
    glDisable(GL_BLEND);
    // Point primitives take their size from the vertex function (gl_PointSize).
    glEnable(GL_PROGRAM_POINT_SIZE);
    // The core profile needs some vertex array bound to draw; the device's empty one has no
    // attributes, so vertex data reaches the shaders only through the storage and uniform
    // bindings.
    glBindVertexArray(device_->emptyVertexArray());
    glUseProgram(0);
}

// Destroying an encoder ends it, so the destructor must also run on the owner thread; after an
// explicit endEncoding this call does nothing more.
RenderCommandEncoder::~RenderCommandEncoder() { endEncoding(); }

void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineState& state) {
    device_->requireOwnerThread("RenderCommandEncoder::setRenderPipelineState");
    // Program and blend state are set together; when blending is off, the factors and equations
    // are left as the last pipeline set them.
    glUseProgram(state.program());
    const auto& c = state.colorAttachment();
    if (c.blendingEnabled) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(factor(c.sourceRGBBlendFactor), factor(c.destinationRGBBlendFactor),
                            factor(c.sourceAlphaBlendFactor), factor(c.destinationAlphaBlendFactor));
        glBlendEquationSeparate(operation(c.rgbBlendOperation), operation(c.alphaBlendOperation));
    } else {
        glDisable(GL_BLEND);
    }
}

void RenderCommandEncoder::setDepthStencilState(const DepthStencilState* state) {
    device_->requireOwnerThread("RenderCommandEncoder::setDepthStencilState");
    // A null state falls back to the default descriptor instead of keeping the previous state's
    // settings.
    applyDepth(state != nullptr ? state->descriptor() : DepthStencilDescriptor{});
}

void RenderCommandEncoder::setCullMode(CullMode mode) {
    device_->requireOwnerThread("RenderCommandEncoder::setCullMode");
    // none turns culling off; front and back pick the face to discard once culling is on.
    if (mode == CullMode::none) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(mode == CullMode::front ? GL_FRONT : GL_BACK);
}

void RenderCommandEncoder::setFrontFacingWinding(Winding winding) {
    device_->requireOwnerThread("RenderCommandEncoder::setFrontFacingWinding");
    glFrontFace(winding == Winding::clockwise ? GL_CW : GL_CCW);
}

void RenderCommandEncoder::setDepthBias(float bias, float slopeScale, float clamp) {
    device_->requireOwnerThread("RenderCommandEncoder::setDepthBias");
    // Polygon offset is enabled only when either term is non-zero; glPolygonOffset below takes the
    // slope factor first and the constant bias second, the reverse of this method's argument
    // order, and clamp takes no part in the result.
    if (bias == 0 && slopeScale == 0) {
        glDisable(GL_POLYGON_OFFSET_FILL);
    } else {
        glEnable(GL_POLYGON_OFFSET_FILL);
    }
    // GL 4.5 has no clamped offset; the callers use a clamp of 0 (none).
    glPolygonOffset(slopeScale, bias);
}

void RenderCommandEncoder::setVertexBytes(const void* data, std::size_t bytes, unsigned index) {
    device_->requireOwnerThread("RenderCommandEncoder::setVertexBytes");
    // The bytes go through the device's uniform ring at binding index; vertex and compute bytes
    // use the same index range.
    device_->uniformRing().bind(index, data, bytes);
}

void RenderCommandEncoder::setFragmentBytes(const void* data, std::size_t bytes, unsigned index) {
    device_->requireOwnerThread("RenderCommandEncoder::setFragmentBytes");
    // Vertex and fragment stages share GL's binding points, so fragment index i is placed at
    // fragmentBindingBase + i to keep it apart from vertex index i, which holds while vertex
    // indices stay below the base.
    device_->uniformRing().bind(fragmentBindingBase + index, data, bytes);
}

void RenderCommandEncoder::setVertexBuffer(const Buffer* buffer, std::size_t offset, unsigned index) {
    device_->requireOwnerThread("RenderCommandEncoder::setVertexBuffer");
    bindStorage(buffer, offset, index, "RenderCommandEncoder::setVertexBuffer");
}

void RenderCommandEncoder::setFragmentBuffer(const Buffer* buffer, std::size_t offset, unsigned index) {
    device_->requireOwnerThread("RenderCommandEncoder::setFragmentBuffer");
    // Fragment storage blocks are offset the same way as fragment bytes.
    bindStorage(buffer, offset, fragmentBindingBase + index, "RenderCommandEncoder::setFragmentBuffer");
}

void RenderCommandEncoder::setFragmentTexture(const Texture* texture, unsigned index) {
    device_->requireOwnerThread("RenderCommandEncoder::setFragmentTexture");
    // index is the texture unit itself, with no base; a null texture unbinds the unit.
    glBindTextureUnit(index, texture != nullptr ? texture->name() : 0);
}

void RenderCommandEncoder::setFragmentSamplerState(const Sampler* sampler, unsigned index) {
    device_->requireOwnerThread("RenderCommandEncoder::setFragmentSamplerState");
    // Samplers bind to the same unit numbers as textures, so a texture and its sampler pair up
    // only when set with the same index.
    glBindSampler(index, sampler != nullptr ? sampler->name() : 0);
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount,
                                          std::size_t instanceCount) {
    device_->requireOwnerThread("RenderCommandEncoder::drawPrimitives");
    // Empty draws return before any GL call; the counts are narrowed to GL's signed int types, so
    // they must fit in them.
    if (vertexCount == 0 || instanceCount == 0) return;
    glDrawArraysInstanced(primitive(type), static_cast<GLint>(vertexStart), static_cast<GLsizei>(vertexCount),
                          static_cast<GLsizei>(instanceCount));
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, std::size_t indexCount,
                                                 const Buffer& indexBuffer, std::size_t indexOffset,
                                                 std::size_t instanceCount) {
    device_->requireOwnerThread("RenderCommandEncoder::drawIndexedPrimitives");
    // indexOffset is in bytes and indices are 32-bit: a 100-byte buffer at offset 8 holds at most
    // (100 - 8) / 4 = 23 indices. The check comes before the empty-draw return, so even an empty
    // draw with a bad range fails.
    platform::precondition(indexOffset <= indexBuffer.length() &&
                               indexCount <= (indexBuffer.length() - indexOffset) / sizeof(std::uint32_t),
                           "RenderCommandEncoder::drawIndexedPrimitives", "indices past the end of the index buffer");
    if (indexCount == 0 || instanceCount == 0) return;
    // The element buffer is part of the vertex array's state, so it is attached to the shared
    // empty array for this draw and detached afterwards, leaving that array without indices for
    // later draws.
    glVertexArrayElementBuffer(device_->emptyVertexArray(), indexBuffer.name());
    // With an element buffer bound, the pointer argument is the byte offset into it.
    glDrawElementsInstanced(primitive(type), static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(indexOffset), static_cast<GLsizei>(instanceCount));
    glVertexArrayElementBuffer(device_->emptyVertexArray(), 0);
}

void RenderCommandEncoder::endEncoding() {
    device_->requireOwnerThread("RenderCommandEncoder::endEncoding");
    // ended_ makes this idempotent, so calling it explicitly and then destroying the encoder
    // unbinds the program once.
    if (ended_) return;
    ended_ = true;
    glUseProgram(0);
}

// Makes the context current and starts with no program bound; unlike a render pass, no other state
// is reset.
ComputeCommandEncoder::ComputeCommandEncoder(std::shared_ptr<Device> device) : device_(std::move(device)) {
    device_->makeCurrent("ComputeCommandEncoder::ComputeCommandEncoder");
    glUseProgram(0);
}

ComputeCommandEncoder::~ComputeCommandEncoder() { endEncoding(); }

void ComputeCommandEncoder::setComputePipelineState(const ComputePipelineState& state) {
    device_->requireOwnerThread("ComputeCommandEncoder::setComputePipelineState");
    glUseProgram(state.program());
}

void ComputeCommandEncoder::setBuffer(const Buffer* buffer, std::size_t offset, unsigned index) {
    device_->requireOwnerThread("ComputeCommandEncoder::setBuffer");
    // Compute buffers use index as given, with no stage base.
    bindStorage(buffer, offset, index, "ComputeCommandEncoder::setBuffer");
}

void ComputeCommandEncoder::setBytes(const void* data, std::size_t bytes, unsigned index) {
    device_->requireOwnerThread("ComputeCommandEncoder::setBytes");
    device_->uniformRing().bind(index, data, bytes);
}

void ComputeCommandEncoder::dispatchThreadgroups(std::size_t groups) {
    device_->requireOwnerThread("ComputeCommandEncoder::dispatchThreadgroups");
    if (groups == 0) return;
    // Only the x dimension is used, so groups is a flat count of work groups; it must fit in
    // GLuint.
    glDispatchCompute(static_cast<GLuint>(groups), 1, 1);
}

void ComputeCommandEncoder::endEncoding() {
    device_->requireOwnerThread("ComputeCommandEncoder::endEncoding");
    // Idempotent like the render encoder's, so the barrier is issued once even when the destructor
    // runs after an explicit call.
    if (ended_) return;
    ended_ = true;
    // Later draws read what the kernel wrote, as storage, vertex data or
    // through buffer reads.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT |
                    GL_BUFFER_UPDATE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT | GL_UNIFORM_BARRIER_BIT);
    glUseProgram(0);
}

std::unique_ptr<RenderCommandEncoder> CommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& pass) {
    // Returns null rather than an encoder when the pass has no target.
    if (!pass.target) return nullptr;
    return std::make_unique<RenderCommandEncoder>(device_, pass);
}

std::unique_ptr<ComputeCommandEncoder> CommandBuffer::makeComputeCommandEncoder() {
    return std::make_unique<ComputeCommandEncoder>(device_);
}

void CommandBuffer::present(Drawable& drawable) { drawable.present(); }

void CommandBuffer::commit() {
    // Encoders have already issued their GL calls, so commit only flushes the context's queue and
    // does not wait.
    device_->makeCurrent("CommandBuffer::commit");
    glFlush();
}

// Waits for all work on the device's context, not only this buffer's.
void CommandBuffer::waitUntilCompleted() { device_->waitIdle(); }

std::shared_ptr<CommandQueue> CommandQueue::make(const std::shared_ptr<Device>& device) {
    // A null device yields no queue.
    if (!device) return nullptr;
    return std::shared_ptr<CommandQueue>(new CommandQueue(device));
}

// Every command buffer shares the queue's device and so the same GL context.
std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() { return std::make_shared<CommandBuffer>(device_); }

} // namespace platform::gpu
