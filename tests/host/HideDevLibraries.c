/* Preloaded into a test host to make it look like a machine with only the
 * runtime packages of WebKitGTK and GTK: the unversioned library names, which
 * only the -dev packages install, fail to load. With TARN6_HIDE_WEBKIT set,
 * WebKitGTK fails to load under any name, as on a machine without it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

static const char* const hiddenNames[] = {
    "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so",
    "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so",
    "libgtk-3.so",          "libglib-2.0.so",              NULL,
};

static int isHidden(const char* file)
{
    if (file == NULL)
        return 0;
    const char* slash = strrchr(file, '/');
    const char* base = slash != NULL ? slash + 1 : file;
    if (getenv("TARN6_HIDE_WEBKIT") != NULL && strncmp(base, "libwebkit2gtk-", 14) == 0)
        return 1;
    for (const char* const* name = hiddenNames; *name != NULL; ++name)
        if (strcmp(base, *name) == 0)
            return 1;
    return 0;
}

void* dlopen(const char* file, int mode)
{
    static void* (*realDlopen)(const char*, int) = NULL;
    if (realDlopen == NULL)
    {
        realDlopen = (void* (*)(const char*, int)) dlvsym(RTLD_NEXT, "dlopen", "GLIBC_2.34");
        if (realDlopen == NULL)
            realDlopen = (void* (*)(const char*, int)) dlsym(RTLD_NEXT, "dlopen");
    }
    if (isHidden(file))
        return NULL;
    return realDlopen(file, mode);
}
