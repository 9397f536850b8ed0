#include "openrecorder.h"
