#pragma once
// The subset tag that embedded fonts carry before their PostScript name ("ABCDEF+Ryumin-Light").
// Two readings of it, each where its names come from: the names of document models (Office
// fonts, whatever reader made them) are tagged only by six ASCII capitals, while PDF producers
// write any six characters before the "+".

#include <QString>

namespace zelk::SubsetTag {

// The name has at least eight characters, its seventh is "+" and its first six are ASCII
// capitals. "ABCDEF+" alone and "abcdef+Arial" are no tagged names.
bool startsWithStrictTag(const QString& name);

// The name without the six user-perceived characters and the "+" before it, when its first
// "+" stands after exactly six of them; the name unchanged otherwise.
QString withoutLooseTag(const QString& name);

}  // namespace zelk::SubsetTag
