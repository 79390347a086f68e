#include "app/network_clock.h"

#include <chrono>
#include <optional>

#include "app/http_date.h"
#include "text/markers.h"
#include "web/scripted_http_fetch.h"

namespace velmora {
namespace {

constexpr double kSecondsPerDay = 86400.0;

}  // namespace

Text DateHeaderText(std::string_view responseHeaders) {
  return TextBetween(responseHeaders, "Date:", "\r\n");
}

DateTime ComputerClockUtc() {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<double>(kUnixEpochDay) +
         static_cast<double>(seconds.count()) / kSecondsPerDay;
}

DateTime NetworkNow(const std::string& clockUrl) {
  Text responseHeaders;
  ScriptedHttpFetch(clockUrl, kMethodHead, /*postData=*/{}, /*cookies=*/nullptr,
                    /*returnedCookies=*/nullptr, /*headers=*/nullptr, &responseHeaders);
  const std::optional<HttpDateFields> date =
      ParseHttpDate(DateHeaderText(responseHeaders));
  // Without a date the server's clock is unknown; the computer's own clock
  // is a far better stamp than the year 100 an empty date would build.
  const DateTime gmt =
      date ? MakeDateTime(date->year, date->month, date->day, date->hour,
                          date->minute, date->second)
           : ComputerClockUtc();
  return AddToDateTime(gmt, kHours, 8);
}

}  // namespace velmora
