#include "reservation_service.h"
