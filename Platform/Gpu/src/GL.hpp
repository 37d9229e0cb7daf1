#pragma once

// OpenGL 4.5 core entry points, exported by the GLVND OpenGL library.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
