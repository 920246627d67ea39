#pragma once
// The progress step of an export: sends one item to the converter as its
// convert line, then stores the counts in the progress record and tells the
// pages ("migration-progress"). A line the converter does not take fails the
// step, and with it the export, with a text that says so.
#include <cstdint>
#include <functional>
#include <string>

#include "imap_service/export/converter_input.h"
#include "imap_service/export/converter_protocol.h"
#include "imap_service/runs/progress.h"
#include "platform/shell/shell_interface.h"
#include "platform/result.h"

namespace corvane::exporting {

// What an export fetch calls for every item it hands over: the counts after
// this item, the folder (or virtual folder id), the item's bytes and what the
// source told of the message's state (nothing for a virtual item).
using ExportProgress = std::function<Status(std::uint32_t current, std::uint32_t total, const std::string& folder,
                                            std::string item, const MessageState& state)>;

// What an export fetch calls for a message of `folder` (as the converter
// names it) that it passed over, in its place among the folder's items.
using ExportPassedOver = std::function<void(const std::string& folder)>;

// What an export fetch over IMAP calls once it has handed over every item,
// before it waits for the source's answer to its LOGOUT.
using ExportHandedOver = std::function<void()>;

inline constexpr const char* kConverterWriteFailed = "Failed to send a message to the converter: ";

Status emit_export_progress(Shell& shell, ProgressManager& progress, ConverterInput& converter,
                            std::uint32_t current, std::uint32_t total, const std::string& folder,
                            std::string item, const MessageState& state = {});

}  // namespace corvane::exporting
