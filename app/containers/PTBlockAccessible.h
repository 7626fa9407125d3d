#pragma once
// What assistive technology learns of blocks and their containers, through Qt's accessibility
// interfaces: a block is a list item named by its kind ("Sine block") unless it was given a name,
// whose value and read-only text say what defines it ("rising from 0.2 to 0.9, upper half, 50
// points wide") and whose description adds its place ("…, 2 of 5"), selected or not, focused when
// the arrow keys have reached it; a container is a multi-selectable list named by its accessible
// name (or its kind) whose description counts its blocks ("3 blocks").
//
// Threads: main thread only.

// Installs the interfaces' factory once; every container's constructor calls it.
void installBlockAccessibility();
