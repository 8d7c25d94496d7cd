// null_gl.h: the renderer's OpenGL layer that draws nothing, for benchmarks
// that measure only our own work; the index data it is handed is kept alive
// so the compiler cannot drop the work that built it.
#pragma once

#include <benchmark/benchmark.h>

#include "render/null_gl.h"

namespace bench {

class NullGl : public NullGlLayer {
  public:
    using NullGlLayer::NullGlLayer;
    void DrawElements(GLenum, GLsizei, GLenum, const void* indices) override {
        benchmark::DoNotOptimize(indices);
    }
};

}  // namespace bench
