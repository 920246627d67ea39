#include "writer_choice.h"

#include "calendar_writer.h"
#include "eml_writer.h"
#include "emlx_writer.h"
#include "file_names.h"
#include "html_writer.h"
#include "json_writer.h"
#include "mbox_writer.h"
#include "output_files.h"
#include "pdf_writer.h"
#include "thunderbird_writer.h"

namespace ravelin {

corvane::Result<std::unique_ptr<FormatWriter>> make_format_writer(const WriterSetup& setup) {
  const ExportSettings& s = setup.settings;
  const std::string export_name = sanitize_component(s.folder_name, "Migration_Export");
  const fs::path root = setup.output_path / export_name;
  ExportSettings named = s;
  named.folder_name = export_name;
  std::unique_ptr<FormatWriter> writer;
  // The export's own folders are made when the first item comes, so an
  // export that ends before any (a failed sign-in) leaves nothing behind.
  if (auto chosen = set_output_root(setup.output_path); !chosen) return chosen.failure();
  if (s.format == "thunderbird") {
    // The output folder is the profile's Local Folders; the writer makes its
    // own new top folder there.
    return make_thunderbird_writer(setup.output_path, export_name);
  }
  if (s.format == "eml") writer = make_eml_writer(root, s.naming_convention);
  else if (s.format == "emlx") writer = make_emlx_writer(root, s.naming_convention);
  else if (s.format == "mbox") writer = make_mbox_writer(root, named);
  else if (s.format == "json") writer = make_json_writer(root, named);
  else if (s.format == "csv") writer = make_csv_writer(root, named);
  else if (s.format == "html") writer = make_html_writer(root, named);
  else if (s.format == "txt") writer = make_txt_writer(root, named);
  else if (s.format == "pdf") writer = make_pdf_writer(root, named);
  else if (s.format == "png") writer = make_png_writer(root, named);
  else if (s.format == "ics") writer = make_ics_writer(root, named);
  else if (s.format == "vcf") writer = make_vcf_writer(root, named);
  else return std::unique_ptr<FormatWriter>();
  return writer;
}

}  // namespace ravelin
