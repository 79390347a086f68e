// The window's own texts, as GBK bytes.
#pragma once

namespace velmora::window_texts {

// Plain ASCII is the same bytes in GBK, so the caption needs no escapes; being inline, each of
// these arrays is one object shared by every file that includes this header.
inline constexpr char kCaption[] = "Velmora";
// Each Chinese character takes two bytes in GBK, so this two-character label is four bytes, and
// the array five with its terminating zero.
inline constexpr char kStart[] = "\xbf\xaa\xca\xbc";                      // 开始
inline constexpr char kStop[] = "\xcd\xa3\xd6\xb9";                       // 停止
// Four characters make eight bytes here, and the array holds nine.
inline constexpr char kAutoStock[] = "\xd7\xd4\xb6\xaf\xbf\xe2\xb4\xe6";  // 自动库存
inline constexpr char kManualStock[] = "\xca\xd6\xb6\xaf\xbf\xe2\xb4\xe6";  // 手动库存
inline constexpr char kDefaultPeriod[] = "500";
inline constexpr char kSkuName[] = "\x53\x4b\x55\xc3\xfb\xb3\xc6";        // SKU名称
inline constexpr char kSku[] = "SKU";
inline constexpr char kStockLeft[] = "\xca\xa3\xd3\xe0\xbf\xe2\xb4\xe6";  // 剩余库存
inline constexpr char kSold[] = "\xcf\xfa\xc1\xbf";                       // 销量
inline constexpr char kTime[] = "\xca\xb1\xbc\xe4";                       // 时间
// Escaped byte by byte: the bytes are GBK whatever encoding the source file is saved in.
inline constexpr char kEnterUrl[] = "\xca\xe4\xc8\xeb\xcd\xf8\xd6\xb7";   // 输入网址
// 输入库存数量
inline constexpr char kEnterStockCount[] =
    "\xca\xe4\xc8\xeb\xbf\xe2\xb4\xe6\xca\xfd\xc1\xbf";
inline constexpr char kConfirmExit[] = "\xca\xc7\xb7\xf1\xcd\xcb\xb3\xf6";  // 是否退出
// 正在下载新版本，请稍候…
inline constexpr char kDownloadingUpdate[] =
    "\xd5\xfd\xd4\xda\xcf\xc2\xd4\xd8\xd0\xc2\xb0\xe6\xb1\xbe\xa3\xac\xc7\xeb\xc9\xd4"
    "\xba\xf2\xa1\xad";

// The lists' right-button menu.
inline constexpr char kSalesAnalysis[] = "\xcf\xfa\xca\xdb\xb7\xd6\xce\xf6\xa1\xad";  // 销售分析…
// 打开记录所在文件夹
inline constexpr char kOpenRecordFolder[] =
    "\xb4\xf2\xbf\xaa\xbc\xc7\xc2\xbc\xcb\xf9\xd4\xda\xce\xc4\xbc\xfe\xbc\xd0";
inline constexpr char kCopy[] = "\xb8\xb4\xd6\xc6";  // 复制

}  // namespace velmora::window_texts
