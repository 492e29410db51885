// The evaluator: runs parse trees.
#pragma once
struct Node;

void eval(Node* node);

// Top-level code collected under OPTION QBASIC, run after the parse.
extern Node* deferredCode;
