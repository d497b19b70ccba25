#include "archive/ByteReader.h"
