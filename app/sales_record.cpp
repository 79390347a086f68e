#include "app/sales_record.h"

#include <vector>

#include "platform/services.h"

namespace velmora {
namespace {

constexpr std::string_view kLineStart = "\"";
constexpr std::string_view kFieldSeparator = "\",\"";
constexpr std::string_view kLineEnd = "\"\r\n";

}  // namespace

void AppendSalesRecordLine(Text& content, std::string_view time,
                           std::string_view figure) {
  content += kLineStart;
  content += time;
  content += kFieldSeparator;
  content += figure;
  content += kLineEnd;
}

Text SalesRecordContent(const platform::ListViewModel& salesList) {
  Text content;
  salesList.ForEachRow([&content](const std::vector<Text>& row) {
    AppendSalesRecordLine(content, row[0], row[1]);
  });
  return content;
}

std::filesystem::path SalesRecordPath(const std::filesystem::path& runDirectory) {
  // A char8_t literal tells std::filesystem the name is UTF-8, so it reaches
  // the operating system in its own encoding on every platform.
  return runDirectory / std::filesystem::path(u8"记录.ini");
}

bool WriteSalesRecord(const platform::ListViewModel& salesList,
                      const std::filesystem::path& runDirectory) {
  const std::filesystem::path directory =
      runDirectory.empty() ? platform::RunDirectoryPath() : runDirectory;
  // Never fall back to the working directory: that is not where users look.
  if (directory.empty()) return false;

  return platform::ReplaceFileAtomically(SalesRecordPath(directory),
                                         SalesRecordContent(salesList));
}

}  // namespace velmora
