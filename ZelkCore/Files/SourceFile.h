#pragma once
// The engine reads the files the user chose through the document layer's one reader.
#include "ZelkDoc/Files/SourceFile.h"
