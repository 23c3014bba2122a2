// The code page of short names told from their bytes: a handful of names per code page,
// as a Unix and a DOS listing would carry them, alone and mixed with UTF-8 names; and the
// listings too short or too plain to tell, which keep the default.
#include "ftpclient/NameCharsetDetector.h"

#include "ftpclient/Encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ftpclient::detectNameEncoding;

struct Sample {
    const char* charset;
    std::vector<std::string> names;   // UTF-8
    // What the detector says of six names; nullopt: it is not sure, windows-1252 is kept.
    std::optional<std::string> detected;
};

const std::vector<std::string> kJapanese = {"報告書.txt", "写真", "会議資料.pdf", "見積り.xls", "新しいフォルダ", "テスト.txt"};
const std::vector<std::string> kPolish = {"Sprawozdanie.doc", "Zdjęcia", "Kraków.jpg", "Świadectwo.pdf", "Źródła.txt", "Łódź.png"};
const std::vector<std::string> kRussian = {"Отчёт.doc", "Фото", "Новая папка", "Документы", "Счёт.xls", "Договор.pdf"};

const std::vector<Sample> kSamples = {
    {"SHIFT_JIS", kJapanese, "SHIFT_JIS"},
    {"EUC-JP", kJapanese, "EUC-JP"},
    {"GBK", {"报告.doc", "照片", "新建文件夹", "会议记录.txt", "财务报表.xls", "说明.pdf"}, "GBK"},
    {"BIG5", {"報告.doc", "照片", "新資料夾", "會議記錄.txt", "財務報表.xls", "說明.pdf"}, "BIG5"},
    {"EUC-KR", {"보고서.txt", "사진", "새 폴더", "회의록.doc", "문서.hwp", "계약서.pdf"}, "EUC-KR"},
    {"windows-1251", kRussian, "windows-1251"},
    {"KOI8-R", kRussian, "KOI8-R"},
    // ISO-8859-2 and windows-1250 told apart by the bytes where one has a letter and the
    // other a symbol or a control (Ś, Ź, ś, ź here).
    {"ISO-8859-2", kPolish, "ISO-8859-2"},
    {"windows-1250", kPolish, "windows-1250"},
    // Other short Latin-2 names read as other Central European code pages to the
    // detector: it is not sure enough, and the default stays.
    {"ISO-8859-2", {"Zażółć.txt", "Příloha.pdf", "Účet.xls", "Łódź.jpg", "Žluťoučký kůň.txt", "Sprawozdanie_końcowe.doc"}, std::nullopt},
    {"windows-1252", {"Café.txt", "Résumé.doc", "Größe.pdf", "Año nuevo.xls", "Übersicht.txt", "Müller.doc"}, "windows-1252"},
};

std::string encoded(const char* charset, const std::string& utf8)
{
    const auto bytes = ftpclient::NameEncoding(charset).encode(utf8);
    EXPECT_TRUE(bytes) << charset << ": " << utf8;
    return bytes.value_or(utf8);
}

std::string unixListing(const std::vector<std::string>& names)
{
    std::string raw;
    for (std::size_t i = 0; i < names.size(); ++i)
        raw += "-rw-r--r--   1 ftp      ftp          " + std::to_string(1000 + i) + " Dec 12 10:0" +
               std::to_string(i % 10) + " " + names[i] + "\r\n";
    return raw;
}

std::string dosListing(const std::vector<std::string>& names)
{
    std::string raw;
    for (const std::string& name : names)
        raw += "02-13-20  10:41AM                  689 " + name + "\r\n";
    return raw;
}

TEST(NameCharsetDetector, TellsTheCodePageOfAHandfulOfShortNames)
{
    for (const Sample& s : kSamples) {
        std::vector<std::string> names;
        for (const std::string& n : s.names)
            names.push_back(encoded(s.charset, n));
        EXPECT_EQ(detectNameEncoding(unixListing(names)), s.detected) << s.charset << " (Unix)";
        EXPECT_EQ(detectNameEncoding(dosListing(names)), s.detected) << s.charset << " (DOS)";
        // Some names in UTF-8 among them are left out of the sample.
        names.push_back("\xc3\x9cnic\xc3\xb6" "de.txt");
        names.push_back("\xe6\x97\xa5\xe6\x9c\xac.txt");
        EXPECT_EQ(detectNameEncoding(unixListing(names)), s.detected) << s.charset << " (mixed)";
    }
}

TEST(NameCharsetDetector, KeepsTheDefaultWhenItCannotTell)
{
    // UTF-8 only, ASCII only, nothing, and one short name: too little to go on.
    EXPECT_EQ(detectNameEncoding(unixListing({"\xe5\xa0\xb1\xe5\x91\x8a.txt", "caf\xc3\xa9"})), std::nullopt);
    EXPECT_EQ(detectNameEncoding(unixListing({"readme.txt", "pub"})), std::nullopt);
    EXPECT_EQ(detectNameEncoding(""), std::nullopt);
    EXPECT_EQ(detectNameEncoding(unixListing({encoded("SHIFT_JIS", "写真")})), std::nullopt);
    // Bytes no code page offered holds together.
    EXPECT_EQ(detectNameEncoding(unixListing({"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5"})), std::nullopt);
}

}  // namespace
