/*
 * Each abort is just a SetEvent, which returns without waiting for the woken call.
 */
#include "aborts.h"

void AbortReadAndWrite(OpenContext* context) {
    SetEvent(context->readAbortEvent);
    SetEvent(context->writeAbortEvent);
}

void AbortEveryCall(OpenContext* context) {
    SetEvent(context->maskAbortEvent);
    AbortReadAndWrite(context);
}
