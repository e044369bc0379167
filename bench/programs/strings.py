parts = []
for i in range(8000):
    parts.append(f"w{i}-{(i * 31) % 97}")
text = " ".join(parts)
print(len(text) + len(text.split("-")))
