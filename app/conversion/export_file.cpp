// The atomic write of an export file.
#include "app/conversion/export_file.h"

#include <cstdio>
#include <memory>

#include "common/save_temp.h"
#include "platform/fs/fs.h"

namespace tpxm {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { (void)std::fclose(f); }
};

}  // namespace

int save_export_file(const std::string& path, std::string_view bytes) {
  const std::string dest = plat::fs::os_path(path);
  qd::SaveTemp temp("qdexport", ".TMP");
  if (!temp.create(dest)) return kExportNotCreated;
  std::unique_ptr<FILE, FileCloser> file(plat::fs::open_stream(temp.path().c_str(), "wb"));
  if (file == nullptr) return kExportNotCreated;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // The close flushes: its failure is lost data too.
  ok = std::fclose(file.release()) == 0 && ok;
  ok = ok && temp.sync() && temp.publish();
  return ok ? 0 : kExportNotWritten;
}

}  // namespace tpxm
