/* first_frame_probe.c: a preload library that reports the game's first frame.
 *
 * Loaded with LD_PRELOAD into the real executable by game_process.py, it
 * stands in front of GLFW's glfwSwapBuffers: at the first swap it writes
 * "first-frame <CLOCK_MONOTONIC nanoseconds>" to standard error, so the
 * launcher can subtract the moment it started the process. Every swap is
 * passed on to GLFW unchanged. Benchmark use only; the game never loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;

void glfwSwapBuffers(GLFWwindow* window) {
    static void (*real)(GLFWwindow*) = 0;
    static int swaps = 0;
    if (!real) real = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
    if (swaps++ == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        fprintf(stderr, "first-frame %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        fflush(stderr);
    }
    real(window);
}
