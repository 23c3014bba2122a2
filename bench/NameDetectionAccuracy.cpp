// How often the name code page detection reads short names right: listings of 1 to 10
// names drawn from a pool per code page, each alone and mixed with two UTF-8 names, put
// through detectNameEncoding. Prints per code page and per listing size how many were
// shown right (detected, or left at windows-1252 where that is right), how many were left
// at windows-1252 although they are not, and the false detections with what they were
// taken for. The draw is fixed, so runs compare.
//
//   name_detection_accuracy
#include "ftpclient/Encoding.h"
#include "ftpclient/NameCharsetDetector.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Pool {
    const char* charset;
    std::vector<std::string> names;
};

const std::vector<std::string> kJapanese = {"報告書.txt", "写真", "会議資料.pdf", "見積り.xls", "新しいフォルダ", "テスト.txt",
                                            "請求書", "議事録.doc", "画像", "設定.ini", "東京", "お知らせ.txt"};
const std::vector<std::string> kRussian = {"Отчёт.doc", "Фото", "Новая_папка", "Документы", "Счёт.xls", "Договор.pdf",
                                           "Музыка", "Москва", "Справка.txt", "Архив", "Копия", "Письмо.doc"};
const std::vector<std::string> kCentral = {"Zażółć.txt", "Příloha.pdf", "Účet.xls", "Łódź.jpg", "Žluťoučký.txt",
                                           "Sprawozdanie_końcowe.doc", "Zdjęcia", "Dokumentace_účetní.pdf", "Kraków",
                                           "Přehled.xls", "Faktúra.pdf", "Szőlő.txt"};

const std::vector<Pool> kPools = {
    {"SHIFT_JIS", kJapanese},
    {"EUC-JP", kJapanese},
    {"GBK", {"报告.doc", "照片", "新建文件夹", "会议记录.txt", "财务报表.xls", "说明.pdf", "图片", "合同", "北京", "通知.txt", "数据", "备份"}},
    {"BIG5", {"報告.doc", "照片", "新資料夾", "會議記錄.txt", "財務報表.xls", "說明.pdf", "圖片", "合約", "台北", "通知.txt", "資料", "備份"}},
    {"EUC-KR", {"보고서.txt", "사진", "새폴더", "회의록.doc", "문서.hwp", "계약서.pdf", "음악", "서울", "공지.txt", "자료", "백업", "설정"}},
    {"windows-1251", kRussian},
    {"KOI8-R", kRussian},
    {"ISO-8859-2", kCentral},
    {"windows-1250", kCentral},
    {"windows-1252", {"Café.txt", "Résumé.doc", "Größe.pdf", "Año_nuevo.xls", "Übersicht.txt", "Müller.doc", "Français",
                      "Señal.pdf", "Straße.txt", "Bücher", "Été.jpg", "Olá.txt"}},
};

// The family a code page belongs to: a superset reads the same names.
std::string family(const std::string& charset)
{
    if (charset == "GB18030")
        return "GBK";
    return charset;
}

struct Tally {
    int right = 0, fallback = 0, wrong = 0;
    std::map<std::string, int> takenFor;
};

}  // namespace

int main()
{
    std::uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::map<std::string, Tally> byCharset;
    std::map<int, Tally> bySize;
    Tally all;
    for (const Pool& pool : kPools) {
        const ftpclient::NameEncoding codec(pool.charset);
        for (int size : {1, 2, 3, 4, 6, 10}) {
            for (int draw = 0; draw < 20; ++draw) {
                std::vector<std::string> names = pool.names;
                for (std::size_t i = names.size() - 1; i > 0; --i)   // a shuffle, then the first `size`
                    std::swap(names[i], names[next() % (i + 1)]);
                std::string listing;
                for (int i = 0; i < size; ++i)
                    listing += "-rw-r--r--   1 ftp      ftp          1024 Dec 12 10:00 " +
                               codec.encode(names[static_cast<std::size_t>(i)]).value_or("") + "\r\n";
                for (const std::string& raw :
                     {listing, "-rw-r--r-- 1 ftp ftp 1 Dec 12 10:00 Ünïcode.txt\r\n-rw-r--r-- 1 ftp ftp 1 Dec 12 10:00 日本.txt\r\n" + listing}) {
                    const std::string got = ftpclient::detectNameEncoding(raw).value_or("windows-1252");
                    for (Tally* t : {&byCharset[pool.charset], &bySize[size], &all}) {
                        if (family(got) == family(pool.charset))
                            ++t->right;
                        else if (got == "windows-1252")
                            ++t->fallback;
                        else
                            ++t->wrong, ++t->takenFor[got];
                    }
                }
            }
        }
    }
    std::printf("%-14s %6s %9s %6s  taken for\n", "code page", "right", "fallback", "false");
    for (const auto& [charset, t] : byCharset) {
        std::printf("%-14s %6d %9d %6d ", charset.c_str(), t.right, t.fallback, t.wrong);
        for (const auto& [other, n] : t.takenFor)
            std::printf(" %s x%d", other.c_str(), n);
        std::printf("\n");
    }
    for (const auto& [size, t] : bySize)
        std::printf("%2d names       %6d %9d %6d\n", size, t.right, t.fallback, t.wrong);
    std::printf("all            %6d %9d %6d\n", all.right, all.fallback, all.wrong);
    return 0;
}
