// About, GlobalSetup and GlobalSetdown: the module's only lasting state is the
// GlobalData handle, whose 8-byte block holds the opened string table.
#include <cstring>

#include "entry/handlers.h"
#include "entry/string_table.h"

namespace {

// Opens the module's string table at setup, keeps its pointer in a host-allocated handle, and
// closes and frees both at setdown. GlobalSetup puts the same handle in the context and the reply,
// and GlobalSetdown finds it through the context. About only formats a message and leaves the
// handle alone.
constexpr int32_t kVersionValue = 591361;  // 0x90601, version 1.2
constexpr int32_t kAboutVersionMajor = 1;
constexpr int32_t kAboutVersionMinor = 2;
// Room for exactly one pointer on a 64-bit platform.
constexpr uint64_t kGlobalDataBytes = 8;
const char kSetupFailedMessage[] = "Orvane Inner Glow could not be initialized.";

bool HasTextCallbacks(const HostContext *context) {
    return context->utilities != nullptr && context->utilities->FormatText != nullptr &&
           context->utilities->CopyText != nullptr;
}

// Takes a null table when none was opened yet. The message is copied only if the host has the text
// callbacks, and the caller's code is returned unchanged.
int32_t FailGlobalSetup(HostContext *context, EffectReply *reply, void *table, int32_t code) {
    if (table != nullptr && context->CloseStringTable != nullptr) {
        context->CloseStringTable(&table);
    }
    reply->flags |= ReplyErrorMessage;
    if (HasTextCallbacks(context)) {
        context->utilities->CopyText(reply->message, ReplyMessageCapacity, kSetupFailedMessage);
    }
    return code;
}

}  // namespace

// Without the text callbacks it leaves the message untouched and still reports success.
int32_t About(HostContext *context, EffectReply *reply) {
    if (!HasTextCallbacks(context)) return ErrNone;
    const int32_t version[] = {kAboutVersionMajor, kAboutVersionMinor};
    context->utilities->FormatText(reply->message, ReplyMessageCapacity,
                                   FetchString(context, StringAboutInnerGlow), version, 2);
    return ErrNone;
}

int32_t GlobalSetup(HostContext *context, EffectReply *reply) {
    if (context->OpenStringTable == nullptr || context->utilities == nullptr ||
        context->utilities->NewHandle == nullptr) {
        return FailGlobalSetup(context, reply, nullptr, ErrInvalidArgument);
    }
    // Goes in as the descriptor's address; after a successful call the same variable is what gets
    // stored as the table.
    void *table = gStringTableDescriptorAddress;
    int32_t code = context->OpenStringTable(&table, StringTableFormat);
    if (code != ErrNone) return FailGlobalSetup(context, reply, table, code);

    HostHandle handle = context->utilities->NewHandle(kGlobalDataBytes);
    // A handle points to a pointer to its block, so both levels are checked before the table is
    // written through it.
    if (handle == nullptr || *handle == nullptr) {
        if (handle != nullptr && context->utilities->DisposeHandle != nullptr) {
            context->utilities->DisposeHandle(handle);
        }
        return FailGlobalSetup(context, reply, table, ErrOutOfMemory);
    }
    *static_cast<void **>(*handle) = table;
    reply->globalData = handle;
    context->globalData = handle;
    reply->flags |= GlobalSetupFlags;
    reply->version = kVersionValue;
    return ErrNone;
}

int32_t GlobalSetdown(HostContext *context, EffectReply *reply) {
    // Without a successful GlobalSetup there is nothing to close or give back.
    HostHandle handle = context->globalData;
    if (handle == nullptr || *handle == nullptr) return ErrNone;

    void *table = *static_cast<void **>(*handle);
    if (table != nullptr && context->CloseStringTable != nullptr) {
        context->CloseStringTable(&table);
    }
    // Clears the stored pointer before the handle is disposed of, since both names may mean the
    // same block and it must not be touched afterwards.
    HostHandle replyHandle = reply->globalData ? reply->globalData : handle;
    if (*replyHandle != nullptr) *static_cast<void **>(*replyHandle) = nullptr;
    if (context->utilities != nullptr && context->utilities->DisposeHandle != nullptr) {
        context->utilities->DisposeHandle(handle);
    }
    // With both fields null, a repeated setdown returns early instead of closing the table twice.
    context->globalData = nullptr;
    reply->globalData = nullptr;
    return ErrNone;
}
