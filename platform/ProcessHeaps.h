#pragma once
// A run allocates and frees many small blocks (a machine's paths and keys, a million of them on a
// large one). The low-fragmentation heap keeps each allocation's cost flat, where the classic free
// list makes later ones slower as it grows (under Wine noting 20,000 removed files took 1.3 s,
// the last ones twenty times as long as the first).
void UseLowFragmentationHeaps();
