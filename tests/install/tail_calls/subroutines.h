/*
 * Declares the subroutines that the tail-call test programs share.
 */
#pragma once
#include <runtime/real48.h>
#include <runtime/types.h>

runtime::Real48 square(runtime::Real48 value);
void writeNumberLine(runtime::Integer number);
