#include "archive/Records.h"
