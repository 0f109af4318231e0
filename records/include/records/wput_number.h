// Numbers on the record screens, written in the window as printf writes them with "%d"
// or "%0<width>d" (a minus sign, then zeros up to the width), at the active
// window's cursor. A batch run writes nine numbers per record; a format
// string parsed for each would cost more than the rest of the record.
#pragma once

void wput_number(long value, int width = 0);
