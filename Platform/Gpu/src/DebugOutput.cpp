/*
 * Routes the driver's debug messages for the current GL context through onMessage, which logs
 * error, undefined-behaviour, deprecation and portability messages and aborts on the first two
 * kinds. ExpectedErrors raises a per-thread counter for its lifetime, and while that counter is
 * above zero, fatal messages on that thread are dropped instead. Instances nest, since each only
 * adds and removes one.
 */
#include "DebugOutput.hpp"

#include "GL.hpp"
#include "Log/Log.hpp"

#include <cstdlib>

namespace platform::gpu::debug {

namespace {

// Per thread because the synchronous callback runs on the thread that made the failing GL call.
thread_local int expectedErrorDepth = 0;

[[maybe_unused]] const char* typeName(GLenum type) {
    switch (type) {
    case GL_DEBUG_TYPE_ERROR: return "error";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "undefined behaviour";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "deprecated behaviour";
    case GL_DEBUG_TYPE_PORTABILITY: return "portability";
    default: return "message";
    }
}

[[maybe_unused]] void APIENTRY onMessage(GLenum source, GLenum type, GLuint id, GLenum, GLsizei,
                                         const GLchar* message, const void*) {
    // Compile and link failures travel in the pipeline's error with the info log.
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
    const bool fatal = type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR;
    // Suppressed errors are neither logged nor fatal; non-fatal types are logged even while errors
    // are expected.
    if (fatal && expectedErrorDepth > 0) return;
    platform::log::system("GL %s %u: %s", typeName(type), id, message != nullptr ? message : "");
    if (fatal) std::abort();
}

} // namespace

void enableOutput() {
#ifdef ZELTO_GL_DEBUG
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output runs the callback inside the offending call on its own thread, which the
    // per-thread counter relies on and which leaves the abort inside that call.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onMessage, nullptr);
    // Only what points at a fault: performance hints and notes stay quiet.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    // After everything is switched off above, exactly these four types are switched back on.
    for (GLenum type : {GL_DEBUG_TYPE_ERROR, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR,
                        GL_DEBUG_TYPE_PORTABILITY}) {
        glDebugMessageControl(GL_DONT_CARE, type, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    }
#endif
}

// The counter only counts, so nested instances on one thread keep errors expected until the
// outermost is destroyed.
ExpectedErrors::ExpectedErrors() { ++expectedErrorDepth; }
ExpectedErrors::~ExpectedErrors() { --expectedErrorDepth; }

} // namespace platform::gpu::debug
