// The PDF writer library: a document (lumpdfdocument.h), page drawing
// (lumpdfpage.h), fonts (lumpdffont.h) and the writer that lays out the file
// (lumpdfwriter.h).
#pragma once

#include "pdf/lumpdfdocument.h"
#include "pdf/lumpdffont.h"
#include "pdf/lumpdfpage.h"
#include "pdf/lumpdfwriter.h"
