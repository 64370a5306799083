// The whole-word cases of the strict search, shared by the tests of the searches and those of
// the pattern engine's phrase test, which must give the same answers.
#pragma once

#include <string>
#include <vector>

namespace tarivo::test_support {

// A description, a strict query, and whether the query stands in it as a whole word.
struct WordCase {
  const char* proves;
  std::string description;
  std::string query;
  bool whole_word;
};

// Combining marks are word characters in the strict search: a word ends after its last vowel
// sign, and no boundary falls inside a word at a virama or a nukta.
//   WORD_CASES[0].query == "\u092A\u093E\u0928\u0940"  // पानी, a whole word of ठंडा पानी
inline const std::vector<WordCase> WORD_CASES = {
    {"Hindi, ending in the vowel sign II", "\u0920\u0902\u0921\u093E \u092A\u093E\u0928\u0940",
     "\u092A\u093E\u0928\u0940", true},  // ठंडा पानी / पानी
    {"Hindi, a word of a consonant and a vowel sign",
     "\u091A\u0940\u0928\u0940 \u0915\u0940 \u092A\u094D\u092F\u093E\u0932\u0940", "\u0915\u0940",
     true},  // चीनी की प्याली / की
    {"Hindi, the first word", "\u091A\u0940\u0928\u0940 \u092E\u093F\u091F\u094D\u091F\u0940",
     "\u091A\u0940\u0928\u0940", true},  // चीनी मिट्टी / चीनी
    {"Hindi, a word that is only the start of another", "\u092A\u093E\u0928\u0940",
     "\u092A\u093E\u0928", false},  // पानी / पान
    {"Hindi, no boundary at a virama",
     "\u0939\u0932\u094D\u0926\u0940 \u092A\u093E\u0909\u0921\u0930", "\u0939\u0932",
     false},  // हल्दी पाउडर / हल
    {"Hindi, a word with a virama inside",
     "\u0939\u0932\u094D\u0926\u0940 \u092A\u093E\u0909\u0921\u0930",
     "\u0939\u0932\u094D\u0926\u0940", true},  // हल्दी
    {"Hindi, a word with a nukta is found whole",
     "\u0915\u093C\u0932\u092E \u0914\u0930 \u0915\u093E\u0917\u093C\u091C\u093C",
     "\u0915\u093E\u0917\u093C\u091C\u093C", true},  // क़लम और काग़ज़ / काग़ज़
    {"Hindi, no boundary at a nukta", "\u0915\u093C\u0932\u092E \u0914\u0930", "\u0915", false},
    {"Bengali, ending in the vowel sign I",
     "\u09A0\u09BE\u09A8\u09CD\u09A1\u09BE \u09AA\u09BE\u09A8\u09BF", "\u09AA\u09BE\u09A8\u09BF",
     true},  // ঠান্ডা পানি / পানি
    {"Tamil, ending in the vowel sign I", "\u0B95\u0BBE\u0BAA\u0BBF \u0BA4\u0BC2\u0BB3\u0BCD",
     "\u0B95\u0BBE\u0BAA\u0BBF", true},  // காபி தூள் / காபி
    {"Tamil, ending in a virama", "\u0B95\u0BBE\u0BAA\u0BBF \u0BA4\u0BC2\u0BB3\u0BCD",
     "\u0BA4\u0BC2\u0BB3\u0BCD", true},  // தூள்
    {"Gujarati, ending in the vowel sign II",
     "\u0AA0\u0A82\u0AA1\u0AC1\u0A82 \u0AAA\u0ABE\u0AA3\u0AC0", "\u0AAA\u0ABE\u0AA3\u0AC0",
     true},  // ઠંડું પાણી / પાણી
    {"a decomposed accent joins its letter", "cafe\u0301 au lait", "cafe", false},
    {"a decomposed accent ends a word", "cafe\u0301 au lait", "cafe\u0301", true},
    {"an ASCII word before a mark, for the phrase scan", "milk\u0301 powder", "milk", false},
    {"an ASCII word after a mark, for the phrase scan", "\u0301milk powder", "milk", false},
    {"Latin unchanged: a precomposed accent", "caf\u00E9 au lait", "caf\u00E9", true},
    {"Latin unchanged: part of an accented word", "caf\u00E9 au lait", "caf", false},
    {"Latin unchanged: the underscore joins words", "wheat_flour", "wheat", false},
    {"Latin unchanged: no word character after a percent sign", "soda 18%", "18%", false},
    {"Greek unchanged: a word", "\u03B3\u03AC\u03BB\u03B1 \u03C3\u03BA\u03CC\u03BD\u03B7",
     "\u03B3\u03AC\u03BB\u03B1", true},
    {"Greek unchanged: part of a word", "\u03B3\u03AC\u03BB\u03B1", "\u03B3\u03AC\u03BB", false},
    {"Chinese unchanged: letters run on without spaces", "\u725B\u5976\u548C\u5976\u6CB9",
     "\u725B\u5976", false},
    {"Chinese unchanged: a whole run", "\u725B\u5976 \u5976\u6CB9", "\u725B\u5976", true},
};

}  // namespace tarivo::test_support
