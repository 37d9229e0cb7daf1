/*
 * Builds GL programs from Library functions: requireStage checks that a function exists and has
 * the expected stage, compile turns its source into a shader object, and link joins shaders into a
 * program. Both compile and link throw an Error carrying the driver's info log when they fail.
 * RenderPipelineState pairs a vertex and a fragment function with the colour attachment's blend
 * settings; ComputePipelineState links one compute function and reads its work group size. Both
 * make the device's context current before their GL work and delete their program on destruction,
 * so they are created and destroyed on the device's owner thread.
 */
#include "Gpu/Pipeline.hpp"

#include "Gpu/Device.hpp"
#include "Gpu/Error.hpp"
#include "GL.hpp"
#include "Log/Precondition.hpp"

namespace platform::gpu {

namespace {

const char* stageName(FunctionStage stage) {
    switch (stage) {
    case FunctionStage::vertex: return "vertex";
    case FunctionStage::fragment: return "fragment";
    case FunctionStage::compute: return "compute";
    }
    return "?";
}

// The compiler's or linker's log of a shader or program object.
template <typename GetParameter, typename GetLog>
std::string infoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the terminator; at least one byte is kept so an empty log still has room
    // for it.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    getLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    // Building from c_str stops at the first NUL, dropping the terminator and any unused tail.
    return log.c_str();
}

GLuint compile(const Function& function) {
    // Anything that is neither vertex nor fragment compiles as compute.
    GLenum type = function.stage == FunctionStage::vertex     ? GL_VERTEX_SHADER
                  : function.stage == FunctionStage::fragment ? GL_FRAGMENT_SHADER
                                                              : GL_COMPUTE_SHADER;
    GLuint shader = glCreateShader(type);
    const char* text = function.source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        const std::string log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        throw Error(Error::Code::compileFailed, std::string(stageName(function.stage)) + " function \"" +
                                                    function.name + "\" failed to compile: " + log);
    }
    return shader;
}

GLuint link(std::initializer_list<GLuint> shaders, const std::string& label) {
    GLuint program = glCreateProgram();
    for (GLuint shader : shaders) glAttachShader(program, shader);
    glLinkProgram(program);
    // Shaders are detached and deleted whether or not linking worked, so link takes ownership of
    // them and callers must not delete them again.
    for (GLuint shader : shaders) {
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(program);
        throw Error(Error::Code::linkFailed, "pipeline \"" + label + "\" failed to link: " + log);
    }
    return program;
}

void requireStage(const std::optional<Function>& function, FunctionStage stage) {
    if (!function) {
        throw Error(Error::Code::functionNotFound, std::string("no ") + stageName(stage) + " function");
    }
    if (function->stage != stage) {
        throw Error(Error::Code::functionNotFound,
                    "function \"" + function->name + "\" is not a " + stageName(stage) + " function");
    }
}

} // namespace

std::shared_ptr<RenderPipelineState> RenderPipelineState::make(const std::shared_ptr<Device>& device,
                                                               const RenderPipelineDescriptor& descriptor) {
    platform::precondition(device != nullptr, "RenderPipelineState::make", "no device");
    // Both stages are checked before the context is touched, so a missing or wrong function throws
    // without any GL work.
    requireStage(descriptor.vertexFunction, FunctionStage::vertex);
    requireStage(descriptor.fragmentFunction, FunctionStage::fragment);
    device->makeCurrent("RenderPipelineState::make");
    GLuint vertex = compile(*descriptor.vertexFunction);
    GLuint fragment = 0;
    try {
        fragment = compile(*descriptor.fragmentFunction);
    } catch (...) {
        glDeleteShader(vertex);
        throw;
    }
    // Without a label the link error names the pair, for example "quadVertex/quadFragment".
    std::string label = descriptor.label.empty()
                            ? descriptor.vertexFunction->name + "/" + descriptor.fragmentFunction->name
                            : descriptor.label;
    GLuint program = link({vertex, fragment}, label);
    std::shared_ptr<RenderPipelineState> state(new RenderPipelineState());
    state->device_ = device;
    state->program_ = program;
    state->color_ = descriptor.colorAttachment;
    return state;
}

RenderPipelineState::~RenderPipelineState() {
    // makeCurrent checks the owner thread, so a pipeline state must be released on the device's
    // thread.
    device_->makeCurrent("RenderPipelineState::~RenderPipelineState");
    glDeleteProgram(program_);
}

std::shared_ptr<ComputePipelineState> ComputePipelineState::make(const std::shared_ptr<Device>& device,
                                                                 const Function& function) {
    platform::precondition(device != nullptr, "ComputePipelineState::make", "no device");
    requireStage(function, FunctionStage::compute);
    device->makeCurrent("ComputePipelineState::make");
    // A compile failure throws before any program exists, so nothing is left to delete.
    GLuint program = link({compile(function)}, function.name);
    GLint size[3] = {1, 1, 1};
    glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, size);
    std::shared_ptr<ComputePipelineState> state(new ComputePipelineState());
    state->device_ = device;
    state->program_ = program;
    // For a shader declaring local_size_x = 8, local_size_y = 8 and local_size_z = 1 this is 64;
    // the floor of 1 keeps the value positive.
    state->threadsPerGroup_ = std::max(1, size[0] * size[1] * size[2]);
    return state;
}

ComputePipelineState::~ComputePipelineState() {
    device_->makeCurrent("ComputePipelineState::~ComputePipelineState");
    glDeleteProgram(program_);
}

} // namespace platform::gpu
