import json
items = [f'{{"id": {i}, "name": "item {i}", "tags": ["red", "green"], "score": {(i * 37) % 1000}, "ok": true}}' for i in range(20000)]
text = "[" + ", ".join(items) + "]"
out = json.dumps(json.loads(text), separators=(",", ":"), sort_keys=True)
print(len(text) + len(out))
