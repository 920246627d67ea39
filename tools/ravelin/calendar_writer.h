#pragma once
#include <filesystem>
#include <memory>

#include "format_writer.h"

namespace ravelin {

// Calendar items (iCalendar text of events and tasks) as .ics files: one per
// item named by its SUMMARY, or with combineIntoSingleFile one
// <export name>.ics whose single VCALENDAR holds every item's components.
// Any other item (a mail message, a note) is a warning and is skipped.
std::unique_ptr<FormatWriter> make_ics_writer(const std::filesystem::path& root, const ExportSettings& settings);

// Contacts (vCard text) as .vcf files: one per item named by its FN, or one
// <export name>.vcf with every card.
std::unique_ptr<FormatWriter> make_vcf_writer(const std::filesystem::path& root, const ExportSettings& settings);

}  // namespace ravelin
