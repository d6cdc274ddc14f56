/*
 * Writes a line for each exported record and nothing at Begin or for records left out, so the list
 * holds nothing but importable resources.
 */
#include "dyn-export/internal/imports_writer.h"

namespace dyn_export::internal {

base::Status ImportsWriter::Begin(const std::string&) { return base::Ok(); }

base::Status ImportsWriter::Exported(const ExportedRecord& exported) {
  out() << exported.Address() << ' ' << exported.ImportID() << '\n';
  return written();
}

base::Status ImportsWriter::LeftOut(const LeftOutRecord&) { return base::Ok(); }

}  // namespace dyn_export::internal
