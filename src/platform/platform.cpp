/*
 * Gives out one process-wide platform object, created on first use.
 */
#include "platform.h"

Platform& Platform::instance() {
    static Platform platform;
    return platform;
}
