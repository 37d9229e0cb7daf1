#pragma once

namespace zelto::detail {

// The tagged GLSL library that holds the compute function "sgp4_propagate".
const char* sgp4GpuKernelSource();

} // namespace zelto::detail
